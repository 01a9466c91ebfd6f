#include "shell/acl.h"

#include "web/url.h"
#include "web/urlpattern.h"

namespace zen::shell {
namespace {

bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

bool grant_fits(const Grant& grant, const CallOrigin& origin) {
  if (grant.local != origin.local) return false;
  if (!grant.local) {
    if (origin.url == nullptr || !grant.url_pattern || !grant.url_pattern->test(*origin.url)) {
      return false;
    }
  }
  return any_glob(grant.windows, origin.window) || any_glob(grant.webviews, origin.webview);
}

std::vector<const Grant*> fitting(const std::vector<Grant>& grants, const CallOrigin& origin) {
  std::vector<const Grant*> out;
  for (const auto& g : grants) {
    if (grant_fits(g, origin)) out.push_back(&g);
  }
  return out;
}

// One "[...]" class at the start of `p`; advances past it. Returns nullopt when malformed.
std::optional<bool> match_class(std::string_view& p, char c) {
  std::size_t i = 1;
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) negate = true, ++i;
  bool matched = false;
  bool first = true;
  for (; i < p.size(); ++i) {
    if (p[i] == ']' && !first) {
      p.remove_prefix(i + 1);
      return matched != negate;
    }
    first = false;
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      if (c >= p[i] && c <= p[i + 2]) matched = true;
      i += 2;
    } else if (p[i] == c) {
      matched = true;
    }
  }
  return std::nullopt;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last "*".
  std::string_view p = pattern, t = text;
  std::optional<std::pair<std::string_view, std::string_view>> star;
  while (!t.empty()) {
    if (!p.empty() && p[0] == '*') {
      p.remove_prefix(1);
      star = {p, t};
      continue;
    }
    bool ok = false;
    if (!p.empty()) {
      if (p[0] == '?') {
        p.remove_prefix(1), ok = true;
      } else if (p[0] == '[') {
        std::string_view q = p;
        auto m = match_class(q, t[0]);
        if (m.has_value()) {
          ok = *m;
          if (ok) p = q;
        } else {
          ok = t[0] == '[';
          if (ok) p.remove_prefix(1);
        }
      } else if (p[0] == t[0]) {
        p.remove_prefix(1), ok = true;
      }
    }
    if (ok) {
      t.remove_prefix(1);
      continue;
    }
    if (!star) return false;
    p = star->first;
    star->second.remove_prefix(1);
    t = star->second;
  }
  while (!p.empty() && p[0] == '*')
    p.remove_prefix(1);
  return p.empty();
}

AccessDecision check_access(const AccessPolicy& policy, std::string_view key,
                            const CallOrigin& origin) {
  if (auto it = policy.denied.find(key); it != policy.denied.end()) {
    if (!fitting(it->second, origin).empty()) return {};
  }
  auto it = policy.allowed.find(key);
  if (it == policy.allowed.end()) return {};
  AccessDecision decision;
  decision.grants = fitting(it->second, origin);
  decision.allowed = !decision.grants.empty();
  return decision;
}

std::string refusal_message(std::string_view key) {
  std::string s = "Command ";
  s += key;
  s += " not allowed by ACL";
  return s;
}

}  // namespace zen::shell
