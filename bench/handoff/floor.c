/* The least a second launch can do: connect to the running instance's socket, check that
 * it belongs to the same user, write the hand-off message (working directory, two NUL
 * bytes, the arguments joined by NUL) and exit. The benchmark compares the real program
 * with this. Usage: handoff-floor SOCKET_PATH [ARGS...]; the arguments after the path
 * stand for the real program's own (argv[0] first). */
#define _GNU_SOURCE
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static char message[65536];

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  struct sockaddr_un addr;
  size_t path_len = strlen(argv[1]);
  if (path_len >= sizeof addr.sun_path) return 2;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, argv[1], path_len);

  size_t n = 0;
  if (getcwd(message, PATH_MAX) != NULL) n = strlen(message);
  message[n++] = '\0';
  message[n++] = '\0';
  for (int i = 2; i < argc; ++i) {
    size_t len = strlen(argv[i]);
    if (n + len + 1 > sizeof message) return 2;
    if (i > 2) message[n++] = '\0';
    memcpy(message + n, argv[i], len);
    n += len;
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) return 1;
  struct ucred cred;
  socklen_t cred_len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0 || cred.uid != geteuid())
    return 1;
  for (size_t off = 0; off < n;) {
    ssize_t w = send(fd, message + off, n - off, MSG_NOSIGNAL);
    if (w <= 0) return 1;
    off += (size_t)w;
  }
  close(fd);
  _exit(0);
}
