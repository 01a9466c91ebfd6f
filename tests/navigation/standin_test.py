#!/usr/bin/python3
"""Checks the local stand-in service (zentrova-standin) over real TLS on loopback."""

import argparse
import http.client
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

ARGS = None
STRICT_POLICY = "default-src 'self'; script-src 'self' 'unsafe-inline'; connect-src 'self'"


def free_ports(count):
    """Ports free on 127.0.0.1 right now, so runs beside other stand-ins do not collide."""
    sockets = []
    try:
        for _ in range(count):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.1", 0))
            sockets.append(sock)
        return [sock.getsockname()[1] for sock in sockets]
    finally:
        for sock in sockets:
            sock.close()


def trusting_context():
    """Trusts only the stand-in's certificate and checks the host name."""
    context = ssl.create_default_context(cafile=ARGS.cert)
    context.check_hostname = True
    return context


class Standin:
    """A running zentrova-standin with its own ports."""

    def __init__(self, *extra):
        for _ in range(5):
            self.port, self.alt_port, self.http_port = free_ports(3)
            self.proc = subprocess.Popen(
                [ARGS.server, "--port", str(self.port), "--alt-port", str(self.alt_port),
                 "--http-port", str(self.http_port), "--cert", ARGS.cert, "--key", ARGS.key,
                 "--quiet", *extra],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            line = self.proc.stdout.readline()
            if line == "standin ready\n":
                return
            self.proc.wait(timeout=10)
            error = self.proc.stderr.read()
            if "cannot listen" not in error:
                raise AssertionError("stand-in did not start: %r %r" % (line, error))
        raise AssertionError("no free ports for the stand-in")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=15)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

    def request(self, method, target, port=None, host="localhost", headers=None, body=None,
                tls=True):
        """Sends the target exactly as given; returns (status, headers, text)."""
        if tls:
            conn = http.client.HTTPSConnection(host, port or self.port, timeout=10,
                                               context=trusting_context())
        else:
            conn = http.client.HTTPConnection(host, port or self.http_port, timeout=10)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.headers, res.read().decode("utf-8")
        finally:
            conn.close()

    def get(self, target, **kwargs):
        return self.request("GET", target, **kwargs)

    def json(self, target):
        status, _, text = self.get(target)
        assert status == 200, (target, status, text)
        return json.loads(text)

    def reset(self):
        status, _, _ = self.request("POST", "/__reset")
        assert status == 204, status


class StandinCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.dir.name, "root")
        os.mkdir(cls.root)
        with open(os.path.join(cls.dir.name, "secret.txt"), "w") as f:
            f.write("outside the root")
        with open(os.path.join(cls.root, "page.html"), "w") as f:
            f.write("<p id=t>test page</p>")
        with open(os.path.join(cls.root, "app.js"), "w") as f:
            f.write("window.loaded = true;")
        cls.server = Standin("--root", cls.root)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        cls.dir.cleanup()
        assert code == 0, "stand-in exited with %s" % code

    def setUp(self):
        self.server.reset()

    def sign_in(self, raw_query):
        status, headers, _ = self.server.get("/auth/callback?" + raw_query)
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"], "/")
        cookie = headers["Set-Cookie"]
        self.assertIsNotNone(cookie)
        return cookie


class TlsAndOrigins(StandinCase):
    def test_certificate_is_trusted_for_localhost_and_loopback_ip(self):
        for host in ("localhost", "127.0.0.1"):
            status, _, _ = self.server.get("/", host=host)
            self.assertEqual(status, 200, host)

    def test_certificate_is_not_valid_for_other_names(self):
        context = trusting_context()
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=10) as raw:
            with self.assertRaises(ssl.SSLCertVerificationError):
                context.wrap_socket(raw, server_hostname="example.org")

    def test_alt_port_and_plain_http_serve_the_same_pages(self):
        via_service = self.server.get("/about")
        via_alt = self.server.get("/about", port=self.server.alt_port, host="127.0.0.1")
        via_http = self.server.get("/about", host="127.0.0.1", tls=False)
        for status, headers, text in (via_service, via_alt, via_http):
            self.assertEqual(status, 200)
            self.assertIn("About Zentrova", text)
        seen = {(r["port"], r["scheme"]) for r in self.server.json("/__requests")}
        self.assertEqual(seen, {(self.server.port, "https"), (self.server.alt_port, "https"),
                                (self.server.http_port, "http")})


class Pages(StandinCase):
    def test_chat_page_has_the_elements_tests_use(self):
        status, headers, text = self.server.get("/")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn("<h1>Zentrova</h1>", text)
        self.assertIn('<span id="session">Not signed in</span>', text)
        self.assertIn('<span id="desktop">browser</span>', text)
        self.assertIn('href="https://127.0.0.1:%d/signin"' % self.server.alt_port, text)
        for element in ('id="plain" href="https://example.org/plain"',
                        'id="blank" href="https://example.org/blank" target="_blank"',
                        'id="mailto" href="mailto:someone@example.org"',
                        'id="tel" href="tel:+15551234567"',
                        'id="js" href="javascript:', 'id="local" href="/about"',
                        '<button id="notify"', 'id="composer"', 'id="send"'):
            self.assertIn(element, text)
        self.assertIsNone(headers["Content-Security-Policy"])

    def test_chat_page_scripts_and_styles_are_served(self):
        status, headers, text = self.server.get("/static/chat.js")
        self.assertEqual(status, 200)
        self.assertIn("javascript", headers["Content-Type"])
        self.assertIn("__ZENTROVA_DESKTOP__", text)
        self.assertIn("/__report", text)
        self.assertIn("new Notification('New message', { body: 'Hello from Zentrova' })", text)
        status, headers, _ = self.server.get("/static/chat.css")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/css"))
        self.assertEqual(self.server.get("/static/nothing.js")[0], 404)

    def test_strict_page_carries_the_policy(self):
        status, headers, text = self.server.get("/strict")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Security-Policy"], STRICT_POLICY)
        # Under that policy only same-origin scripts and styles run, so none may be inline.
        self.assertIn('<script src="/static/chat.js">', text)
        self.assertNotIn("<style", text)
        self.assertNotIn(" style=", text)

    def test_sign_in_page_hands_the_token_to_the_app(self):
        status, _, text = self.server.get("/signin", port=self.server.alt_port, host="127.0.0.1")
        self.assertEqual(status, 200)
        self.assertIn('href="zentrova://auth?token=demo-user"', text)

    def test_splash_page(self):
        status, _, text = self.server.get("/splash.html")
        self.assertEqual(status, 200)
        self.assertIn("Loading", text)

    def test_frame_escapes_its_source(self):
        src = 'https://127.0.0.1:1/x?a=1&b="><script>alert(1)</script>'
        status, _, text = self.server.get("/frame?src=" + urllib.parse.quote(src, safe=""))
        self.assertEqual(status, 200)
        self.assertIn('<iframe id="frame" src="https://127.0.0.1:1/x?a=1&amp;b=&quot;&gt;'
                      '&lt;script&gt;alert(1)&lt;/script&gt;"', text)
        self.assertNotIn("<script>alert(1)", text)

    def test_unknown_path_is_not_found_and_still_recorded(self):
        self.assertEqual(self.server.get("/no/such/page?x=1")[0], 404)
        entries = self.server.json("/__requests")
        self.assertIn(("/no/such/page", "x=1"), [(r["path"], r["query"]) for r in entries])


class Session(StandinCase):
    def test_callback_sets_a_locked_down_cookie(self):
        cookie = self.sign_in("token=demo-user")
        parts = [p.strip() for p in cookie.split(";")]
        self.assertEqual(parts[0], "zentrova_session=demo-user")
        for attribute in ("HttpOnly", "Secure", "SameSite=Lax", "Path=/"):
            self.assertIn(attribute, parts[1:])

    def test_signed_in_name_is_html_escaped(self):
        token = "<script>alert('x')</script>&"
        cookie = self.sign_in("token=" + urllib.parse.quote(token, safe=""))
        _, _, text = self.server.get("/", headers={"Cookie": cookie.split(";")[0]})
        self.assertIn('<span id="session">Signed in as &lt;script&gt;alert(&#39;x&#39;)'
                      '&lt;/script&gt;&amp;</span>', text)
        self.assertNotIn("<script>alert", text)
        session = json.loads(self.server.get("/api/session",
                                             headers={"Cookie": cookie.split(";")[0]})[2])
        self.assertEqual(session, {"signed_in": True, "name": token})

    def test_query_is_recorded_raw_and_token_decoded(self):
        cookie = self.sign_in("token=a+b%2Bc")
        callbacks = [r for r in self.server.json("/__requests") if r["path"] == "/auth/callback"]
        self.assertEqual(len(callbacks), 1)
        self.assertEqual(callbacks[0]["query"], "token=a+b%2Bc")
        self.assertEqual(callbacks[0]["method"], "GET")
        self.assertEqual(callbacks[0]["port"], self.server.port)
        _, _, text = self.server.get("/", headers={"Cookie": cookie.split(";")[0]})
        self.assertIn("Signed in as a b+c<", text)

    def test_callback_without_token_is_refused(self):
        for target in ("/auth/callback", "/auth/callback?token="):
            status, headers, _ = self.server.get(target)
            self.assertEqual(status, 400, target)
            self.assertIsNone(headers["Set-Cookie"], target)

    def test_sign_out_clears_the_cookie(self):
        status, headers, _ = self.server.get("/signout")
        self.assertEqual(status, 302)
        self.assertIn("Max-Age=0", headers["Set-Cookie"])
        _, _, text = self.server.get("/", headers={"Cookie": "zentrova_session="})
        self.assertIn("Not signed in", text)


class Recording(StandinCase):
    def test_reports_round_trip_with_their_origin(self):
        origin = "https://localhost:%d" % self.server.port
        body = {"kind": "load", "desktop": True, "nested": {"list": [1, "two"]}}
        status, _, _ = self.server.request("POST", "/__report", body=json.dumps(body),
                                           headers={"Origin": origin,
                                                    "Content-Type": "text/plain;charset=UTF-8"})
        self.assertEqual(status, 204)
        self.server.request("POST", "/__report", body="not json",
                            port=self.server.alt_port, host="127.0.0.1",
                            headers={"Referer": "https://127.0.0.1:%d/frame?src=x"
                                     % self.server.alt_port})
        reports = self.server.json("/__reports")
        self.assertEqual(len(reports), 2)
        self.assertEqual(reports[0]["body"], body)
        self.assertEqual(reports[0]["origin"], origin)
        self.assertEqual(reports[0]["port"], self.server.port)
        self.assertEqual(reports[1]["body"], "not json")
        self.assertEqual(reports[1]["origin"], "https://127.0.0.1:%d" % self.server.alt_port)
        self.assertEqual(reports[1]["port"], self.server.alt_port)

    def test_reset_clears_requests_and_reports(self):
        self.server.get("/about")
        self.server.request("POST", "/__report", body="{}")
        self.assertTrue(self.server.json("/__requests"))
        self.assertTrue(self.server.json("/__reports"))
        self.server.reset()
        self.assertEqual(self.server.json("/__requests"), [])
        self.assertEqual(self.server.json("/__reports"), [])

    def test_control_endpoints_answer_only_own_origins(self):
        own = ["https://localhost:%d" % self.server.port,
               "https://127.0.0.1:%d" % self.server.alt_port,
               "http://127.0.0.1:%d" % self.server.http_port]
        for origin in own:
            for method, target in (("GET", "/__requests"), ("GET", "/__reports"),
                                   ("OPTIONS", "/__report")):
                _, headers, _ = self.server.request(method, target, headers={"Origin": origin})
                self.assertEqual(headers["Access-Control-Allow-Origin"], origin, (origin, target))
        foreign = ["https://example.org", "https://localhost:1", "null",
                   "http://localhost:%d" % self.server.port]
        for origin in foreign:
            for method, target in (("GET", "/__requests"), ("OPTIONS", "/__reset")):
                _, headers, _ = self.server.request(method, target, headers={"Origin": origin})
                self.assertIsNone(headers["Access-Control-Allow-Origin"], (origin, target))

    def test_preflight_allows_posting_json(self):
        origin = "https://localhost:%d" % self.server.alt_port
        status, headers, _ = self.server.request(
            "OPTIONS", "/__report",
            headers={"Origin": origin, "Access-Control-Request-Method": "POST",
                     "Access-Control-Request-Headers": "content-type"})
        self.assertEqual(status, 204)
        self.assertIn("POST", headers["Access-Control-Allow-Methods"])
        self.assertIn("Content-Type", headers["Access-Control-Allow-Headers"])


class StaticRoot(StandinCase):
    def test_files_are_served_with_types_by_extension(self):
        status, headers, text = self.server.get("/t/page.html")
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertEqual(text, "<p id=t>test page</p>")
        status, headers, _ = self.server.get("/t/app.js", host="127.0.0.1", tls=False)
        self.assertEqual(status, 200)
        self.assertIn("javascript", headers["Content-Type"])
        self.assertEqual(headers["Cache-Control"], "no-store")

    def test_files_outside_the_root_stay_hidden(self):
        for target in ("/t/../secret.txt", "/t/%2e%2e/secret.txt", "/t/..%2fsecret.txt"):
            status, _, text = self.server.get(target)
            self.assertNotEqual(status, 200, target)
            self.assertNotIn("outside the root", text)


class Lifecycle(unittest.TestCase):
    def test_home_file_replaces_the_chat_page_and_sigterm_stops_cleanly(self):
        with tempfile.NamedTemporaryFile("w", suffix=".html") as home:
            home.write("<p>custom home</p>")
            home.flush()
            server = Standin("--home", home.name)
            try:
                status, _, text = server.get("/")
                self.assertEqual(status, 200)
                self.assertEqual(text, "<p>custom home</p>")
                self.assertEqual(server.get("/about")[0], 200)
            finally:
                started = time.monotonic()
                self.assertEqual(server.stop(), 0)
            self.assertLess(time.monotonic() - started, 10)
        # The ports are released on exit.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
            sock.bind(("127.0.0.1", server.port))

    def test_second_standin_on_a_busy_port_fails_instead_of_sharing_it(self):
        first = Standin()
        try:
            alt_port, http_port = free_ports(2)
            result = subprocess.run(
                [ARGS.server, "--port", str(first.port), "--alt-port", str(alt_port),
                 "--http-port", str(http_port), "--cert", ARGS.cert, "--key", ARGS.key],
                capture_output=True, text=True, timeout=30)
        finally:
            self.assertEqual(first.stop(), 0)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")
        self.assertIn("cannot listen", result.stderr)

    def test_unusable_certificate_is_an_error(self):
        alt_port, http_port, port = free_ports(3)
        result = subprocess.run(
            [ARGS.server, "--port", str(port), "--alt-port", str(alt_port),
             "--http-port", str(http_port), "--cert", ARGS.key, "--key", ARGS.cert],
            capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
