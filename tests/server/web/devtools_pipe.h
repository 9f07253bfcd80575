// Headless Chromium driven over its DevTools pipe (--remote-debugging-pipe:
// it reads commands on fd 3 and writes answers on fd 4, each a JSON text
// ending in a zero byte), so a test can give the page its token in the tab's
// session storage, wait for the page's script, read the DOM and take a
// screenshot of what an operator sees. Every wait is bounded; the browser is
// ended by its pid.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "json_reader.h"

extern char **environ;

namespace dyxtest {

// Chromium headless with the profile folder `profile`, on its own: no GPU,
// no network or updates of its own, no first-run pages.
inline std::vector<std::string> HeadlessChromium(const std::string &chromium,
                                                 const std::string &profile) {
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-dev-shm-usage",
                                   "--user-data-dir=" + profile};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium's sandbox refuses root
  return args;
}

class DevTools {
 public:
  // Starts `chromium` headless with the profile folder `profile`.
  DevTools(const std::string &chromium, const std::string &profile, int width, int height) {
    int toBrowser[2], fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = HeadlessChromium(chromium, profile);
    args.insert(args.end(), {"--hide-scrollbars", "--remote-debugging-pipe",
                             "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                             "about:blank"});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    const std::string log = profile + "/chromium.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toBrowser[0]);
    close(fromBrowser[1]);
    out_ = toBrowser[1];
    in_ = fromBrowser[0];
  }
  ~DevTools() {
    if (session_.empty() && pid_ <= 0) return;
    if (pid_ > 0) {
      Call("Browser.close", "{}", false);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        usleep(20000);
      }
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  DevTools(const DevTools &) = delete;
  DevTools &operator=(const DevTools &) = delete;

  bool Ok() const { return pid_ > 0; }

  // A tab to work in; false when the browser does not answer.
  bool OpenTab() {
    const std::optional<Json> target = Call("Target.createTarget", R"({"url": "about:blank"})");
    if (!target) return false;
    const std::optional<Json> attached =
        Call("Target.attachToTarget",
             R"({"targetId": ")" + (*target)["targetId"].text + R"(", "flatten": true})");
    if (!attached) return false;
    session_ = (*attached)["sessionId"].text;
    return Call("Page.enable", "{}").has_value();
  }

  bool Navigate(const std::string &url) {
    return Call("Page.navigate", R"({"url": ")" + Escaped(url) + R"("})").has_value();
  }

  // The value of a script expression as text ("" when it has none).
  std::optional<std::string> Evaluate(const std::string &expression) {
    const std::optional<Json> r =
        Call("Runtime.evaluate",
             R"({"expression": ")" + Escaped(expression) + R"(", "returnByValue": true})");
    if (!r || !r->Has("result") || !(*r)["result"].Has("value")) return std::nullopt;
    const Json &v = (*r)["result"]["value"];
    return v.type == Json::Type::String ? v.text : std::to_string(static_cast<long long>(v.number));
  }

  // Polls `expression` every 50 ms for at most `seconds` until it is "true".
  bool WaitFor(const std::string &expression, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<std::string> v = Evaluate("String(Boolean(" + expression + "))");
      if (v && *v == "true") return true;
      usleep(50000);
    }
    return false;
  }

  // The whole page as a PNG.
  std::optional<std::string> Screenshot() {
    const std::optional<Json> r =
        Call("Page.captureScreenshot", R"({"format": "png", "captureBeyondViewport": true})");
    if (!r || !r->Has("data")) return std::nullopt;
    return Base64Decoded((*r)["data"].text);
  }

 private:
  static std::string Escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out;
  }

  static std::string Base64Decoded(const std::string &text) {
    std::string out;
    int bits = 0, value = 0;
    for (const char c : text) {
      int d = -1;
      if (c >= 'A' && c <= 'Z') d = c - 'A';
      if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
      if (c >= '0' && c <= '9') d = c - '0' + 52;
      if (c == '+') d = 62;
      if (c == '/') d = 63;
      if (d < 0) continue;
      value = (value << 6) | d;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((value >> bits) & 0xFF);
      }
    }
    return out;
  }

  // Sends a command (in the tab's session once there is one) and returns its
  // result, skipping the events that come between; bounded at 30 s.
  std::optional<Json> Call(const std::string &method, const std::string &params,
                           bool inSession = true) {
    const int id = ++next_;
    std::string message = "{\"id\": " + std::to_string(id) + ", \"method\": \"" + method +
                          "\", \"params\": " + params;
    if (inSession && !session_.empty() && method.rfind("Target.", 0) != 0 &&
        method.rfind("Browser.", 0) != 0)
      message += ", \"sessionId\": \"" + session_ + "\"";
    message += "}";
    message += '\0';
    size_t at = 0;
    while (at < message.size()) {
      const ssize_t n = write(out_, message.data() + at, message.size() - at);
      if (n <= 0) return std::nullopt;
      at += static_cast<size_t>(n);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const size_t zero = buffer_.find('\0');
      if (zero != std::string::npos) {
        const std::string text = buffer_.substr(0, zero);
        buffer_.erase(0, zero + 1);
        const std::optional<Json> doc = ParseJson(text);
        if (doc && doc->Has("id") && static_cast<int>((*doc)["id"].number) == id) {
          if (!doc->Has("result")) return std::nullopt;
          return (*doc)["result"];
        }
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{in_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = read(in_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  int next_ = 0;
  std::string session_;
  std::string buffer_;
};

}  // namespace dyxtest
