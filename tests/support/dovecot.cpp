/*
 * Runs a private Dovecot POP3 server from a temporary folder and fills its Maildir mailboxes
 * directly on disk. The constructor settles which uid and gid own the mail (the current user, or
 * "nobody" under root). AddUser and AddMail can run before or after Start. StartOnce writes a
 * fresh configuration for a newly chosen port, forks Dovecot in the foreground in its own process
 * group, and polls until it greets; Start retries that only when the port was taken. Stop kills
 * the whole group and gives the TLS port lease back.
 */
#include "tests/support/dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/fileio.h"

namespace tarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Binds port 0 on loopback so the kernel picks a free port, then reads it back and closes the
// socket. The port is only free at that moment, which is why Start retries. Returns 0 when any
// step fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// True when a connection to the port gets a "+OK" greeting within the time given.
bool Greets(const std::string& host, int port, std::chrono::milliseconds wait) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string got;
    const auto until = Clock::now() + wait;
    // Reads until a full greeting line arrives or the time runs out; each 20 ms poll lets the
    // deadline be checked again.
    while (Clock::now() < until && got.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    // rfind at position 0 is a prefix test: the first line must start with "+OK".
    ok = got.rfind("+OK", 0) == 0;
    if (ok) ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
  }
  ::close(fd);
  return ok;
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

}  // namespace

bool DovecotServer::Available() { return ::access(kBinary, X_OK) == 0; }

DovecotServer::DovecotServer() {
  root_ = ::geteuid() == 0;
  mailUid_ = ::geteuid();
  mailGid_ = ::getegid();
  // Under root, the mail processes need a non-root owner for the mailboxes.
  if (root_) {
    // Dovecot serves no mailbox as root: the mail processes and the mailboxes belong to "nobody",
    // which must be able to pass through the temporary folder.
    if (const passwd* nobody = ::getpwnam("nobody")) {
      mailUid_ = nobody->pw_uid;
      mailGid_ = nobody->pw_gid;
    } else {
      // No "nobody" entry exists here, so a fixed id is used for both uid and gid.
      mailUid_ = mailGid_ = 65534;
    }
    ::chmod(dir_.Path().c_str(), 0711);
  }
  ForceDirectories(dir_.File("mail"));
  if (root_) ::chown(dir_.File("mail").c_str(), mailUid_, mailGid_);
}

DovecotServer::~DovecotServer() { Stop(); }

std::string DovecotServer::MailDir(const std::string& user) const { return dir_.File("mail/" + user); }

void DovecotServer::WriteUsers() {
  std::string text;
  // Each line is user:{PLAIN}password followed by six empty fields. The whole file is rewritten on
  // every AddUser, and the atomic write means a running server never reads it half-written.
  for (const auto& [user, password] : users_) text += user + ":{PLAIN}" + password + "::::::\n";
  WriteFileAtomic(dir_.File("users"), text, 0600);
}

void DovecotServer::AddUser(const std::string& user, const std::string& password) {
  users_.emplace_back(user, password);
  WriteUsers();
  // The empty entry creates the mailbox folder itself before its cur, new and tmp subfolders, and
  // under root each one is given to the mail user.
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    const std::string path = MailDir(user) + sub;
    ForceDirectories(path);
    if (root_) ::chown(path.c_str(), mailUid_, mailGid_);
  }
}

std::string DovecotServer::AddMail(const std::string& user, const std::string& bytes) {
  ++mailSerial_;
  // Maildir names begin with a time; Dovecot numbers new mails in the order of their names.
  const std::string name = std::to_string(1000000000u + mailSerial_) + ".M" + std::to_string(mailSerial_) + "P0.tarnwk";
  AddMailAs(user, name, bytes);
  return name;
}

void DovecotServer::AddMailAs(const std::string& user, const std::string& name, const std::string& bytes) {
  // The usual Maildir delivery: the mail is written under tmp/ and then renamed into new/, so the
  // server never sees a partly written file.
  const std::string temp = MailDir(user) + "/tmp/" + name;
  const std::string final = MailDir(user) + "/new/" + name;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  // The owner is changed before the rename, so the mail is already the mail user's when it appears
  // in new/.
  if (root_) ::chown(temp.c_str(), mailUid_, mailGid_);
  ::rename(temp.c_str(), final.c_str());
}

size_t DovecotServer::MailCount(const std::string& user) const {
  // Counts both mails still in new/ and mails the server has already moved to cur/.
  return ListFiles(MailDir(user) + "/new").size() + ListFiles(MailDir(user) + "/cur").size();
}

std::vector<std::string> DovecotServer::Uidls(const std::string& user) const {
  std::vector<std::string> names = ListFiles(MailDir(user) + "/new");
  for (const std::string& name : ListFiles(MailDir(user) + "/cur")) names.push_back(name);
  // A mail Dovecot has seen moves to cur/ with its flags after a ":"; AddMail's names sort in order.
  for (std::string& name : names) name = name.substr(0, name.find(':'));
  // For names made by AddMail, sorting restores the order of adding. A name given to AddMailAs
  // sorts by its own text.
  std::sort(names.begin(), names.end());
  return names;
}

void DovecotServer::HoldMails(const std::string& user, const std::vector<std::string>& uidls) {
  const std::string held = dir_.File("held/" + user);
  ForceDirectories(held);
  for (const char* sub : {"/new/", "/cur/"}) {
    for (const std::string& name : ListFiles(MailDir(user) + sub)) {
      // The UIDL is the file name without any ":" flags suffix that cur/ names carry.
      const std::string uidl = name.substr(0, name.find(':'));
      if (std::find(uidls.begin(), uidls.end(), uidl) == uidls.end()) continue;
      ::rename((MailDir(user) + sub + name).c_str(), (held + "/" + uidl).c_str());
    }
  }
}

void DovecotServer::ReturnHeldMails(const std::string& user) {
  const std::string held = dir_.File("held/" + user);
  for (const std::string& name : ListFiles(held))
    ::rename((held + "/" + name).c_str(), (MailDir(user) + "/new/" + name).c_str());
}

std::string DovecotServer::Log() const {
  std::string log = ReadFile(dir_.File("dovecot.log"));
  const std::string err = ReadFile(dir_.File("stderr.log"));
  // Dovecot's own log comes first; output of the process itself is appended only when there is
  // any.
  if (!err.empty()) log += "\n[stderr]\n" + err;
  return log;
}

bool DovecotServer::WaitForSessionsToEnd(const std::string& user, int seconds) const {
  const std::string login = "Login: user=<" + user + ">", session = "pop3(" + user + ")";
  // Rereads the whole log every 10 ms, seconds * 100 times. With 0 seconds it never looks and
  // returns false.
  for (int i = 0; i < seconds * 100; ++i) {
    size_t logins = 0, ends = 0;
    std::istringstream log(ReadFile(dir_.File("dovecot.log")));
    for (std::string line; std::getline(log, line);) {
      logins += line.find(login) != std::string::npos;
      ends += line.find(session) != std::string::npos && line.find("Disconnected") != std::string::npos;
    }
    // Example: two "Login" lines and one line with "pop3(user)" and "Disconnected" give 1 < 2, so
    // the wait goes on.
    if (ends >= logins) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool DovecotServer::StartOnce() {
  port_ = FreePort();
  if (port_ == 0) {
    error_ = "no free port";
    return false;
  }
  const std::string root = dir_.Path();
  const std::string self = UserName(::geteuid());
  const std::string selfGroup = GroupName(::getegid());
  // Login processes refuse root; Debian's dovecot package provides "dovenull" for them.
  const std::string loginUser = root_ ? (::getpwnam("dovenull") ? "dovenull" : "nobody") : self;
  std::string conf;
  conf += "base_dir = " + root + "/run\n";
  conf += "state_dir = " + root + "/state\n";
  conf += "log_path = " + root + "/dovecot.log\n";
  conf += "info_log_path = " + root + "/dovecot.log\n";
  conf += "protocols = pop3\n";
  conf += "listen = " + address_ + "\n";
  conf += TlsSettings();
  conf += "disable_plaintext_auth = no\n";
  conf += "auth_mechanisms = plain apop\n";
  conf += "default_login_user = " + loginUser + "\n";
  conf += "default_internal_user = " + self + "\n";
  conf += "default_internal_group = " + selfGroup + "\n";
  conf += "first_valid_uid = 1\n";
  conf += "mail_fsync = never\n";
  conf += "auth_failure_delay = 0\n";
  // Same layout as MailDir, so mails written by AddMail are the ones the server serves.
  conf += "mail_location = maildir:" + root + "/mail/%u\n";
  conf += "pop3_uidl_format = %f\n";
  conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + root + "/users\n}\n";
  conf += "userdb {\n  driver = passwd-file\n  args = username_format=%u " + root + "/users\n";
  // Every user's mail processes take mailUid_ and mailGid_, the owner the constructor chose for
  // the mailboxes.
  conf += "  default_fields = uid=" + std::to_string(mailUid_) + " gid=" + std::to_string(mailGid_) + " home=" + root +
          "/mail/%u\n}\n";
  conf += "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = " + address_ + "\n    port = " +
          std::to_string(port_) + "\n  }\n";
  // Dovecot's built-in POP3S listener (995 on every address) is on whenever TLS is: it is either
  // ours or switched off.
  conf += "  inet_listener pop3s {\n    address = " + address_ + "\n    port = " + std::to_string(TlsPort()) + "\n  }\n}\n";
  // No growing penalty for repeated failed logins from 127.0.0.1: tests fail logins on purpose.
  conf += "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
  const std::string confPath = dir_.File("dovecot.conf");
  WriteFileAtomic(confPath, conf);
  // The old log is removed so that Log and WaitForSessionsToEnd see only this run.
  RemoveFile(dir_.File("dovecot.log"));

  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    const int out = ::open((root + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(kBinary, "dovecot", "-F", "-c", confPath.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pid_ = pid;

  const auto until = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < until) {
    int status = 0;
    // An exit before the first greeting means start-up failed. The log is copied into error_, and
    // Start reads that copy.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "dovecot exited at start-up:\n" + Log();
      return false;
    }
    // Each try waits up to 2 s for a greeting; between tries the loop sleeps 20 ms, within 15 s in
    // all.
    if (Greets(address_, port_, std::chrono::milliseconds(2000))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "dovecot did not greet within 15 s:\n" + Log();
  Stop();
  return false;
}

void DovecotServer::EnableTls(Tls mode, const std::string& certFile, const std::string& keyFile, bool implicitPort) {
  tls_ = mode;
  certFile_ = certFile;
  keyFile_ = keyFile;
  // Off never gets the POP3S listener, whatever implicitPort says.
  implicitTls_ = implicitPort && mode != Tls::Off;
}

std::string DovecotServer::TlsSettings() const {
  if (tls_ == Tls::Off) return "ssl = no\n";
  std::string conf = tls_ == Tls::Required ? "ssl = required\n" : "ssl = yes\n";
  conf += "ssl_cert = <" + certFile_ + "\n";
  conf += "ssl_key = <" + keyFile_ + "\n";
  conf += "ssl_min_protocol = TLSv1.2\n";
  return conf;
}

bool DovecotServer::Start() {
  if (!Available()) {
    error_ = std::string(kBinary) + " is not installed";
    return false;
  }
  // The port 995 lease is taken once, before the tries, and is held until Stop or a failed Start.
  if (implicitTls_ && !tlsPort_.Take()) {
    error_ = tlsPort_.Error();
    return false;
  }
  // Another test may take the free port between our look-up and Dovecot's bind: try a few ports.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOnce()) return true;
    // Only an error whose text contains "in use" (from the copied log, when the chosen port was
    // taken) leads to another port; any other failure ends the tries at once. There are at most 5
    // tries.
    if (error_.find("in use") == std::string::npos) break;
  }
  tlsPort_.Release();
  return false;
}

void DovecotServer::Stop() {
  if (pid_ <= 0) return;
  // A test server keeps nothing worth a graceful shutdown (which takes Dovecot about a second):
  // the whole process group goes at once.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  tlsPort_.Release();
}

}  // namespace tarn::test
