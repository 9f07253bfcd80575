// A small strict JSON reader for checking dyxq's --json output: any syntax
// error, trailing text or invalid UTF-8 makes Parse return nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dyxtest {

// Parses a whole text by recursive descent into a tree of Json values, and compares such trees.
// ParseJson hands the text to a Reader, whose Document reads one value and then insists that only
// blanks follow; Value picks the branch by the first character and calls itself for items and
// members. The methods share one index, i_, which only moves forward, and they throw on errors,
// which ParseJson turns into an empty optional. In a Json, type tells which field to read; the
// others keep their defaults.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  int64_t number = 0;  // dyxq writes integers only
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  bool Has(const std::string &key) const { return members.count(key) != 0; }
  // Throws on a missing key or a value that isn't an object, so a test stops there instead of
  // comparing a default. The reference points into this Json and must not outlive it.
  const Json &operator[](const std::string &key) const {
    auto it = members.find(key);
    if (type != Type::Object || it == members.end()) throw std::runtime_error("no key " + key);
    return it->second;
  }
  const Json &operator[](size_t i) const {
    if (type != Type::Array || i >= items.size()) throw std::runtime_error("no item");
    return items[i];
  }
};

namespace json_detail {

class Reader {
 public:
  // Keeps a reference, so the text must live as long as the reader.
  explicit Reader(const std::string &s) : s_(s) {}

  Json Document() {
    Json v = Value();
    Space();
    if (i_ != s_.size()) throw std::runtime_error("trailing text");
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  // Skips blanks and returns the next character without taking it; the caller steps over it with
  // ++i_.
  char Peek() {
    Space();
    if (i_ >= s_.size()) throw std::runtime_error("unexpected end");
    return s_[i_];
  }
  void Expect(char c) {
    if (Peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++i_;
  }
  // Matches at i_ without skipping blanks, which Value's Peek has already done. Only the prefix is
  // compared: in "nullx" the x stays behind and fails as trailing text.
  bool Word(const char *w) {
    const std::string word = w;
    if (s_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    return true;
  }

  Json Value() {
    Json v;
    const char c = Peek();
    if (c == '{') {
      v.type = Json::Type::Object;
      ++i_;
      // Tested before the loop, which requires a key each time round; hence {} passes and {"a":1,}
      // fails on the brace after the comma.
      if (Peek() == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        if (Peek() != '"') throw std::runtime_error("expected a key");
        std::string key = String();
        Expect(':');
        if (v.members.count(key)) throw std::runtime_error("duplicate key " + key);
        v.members[key] = Value();
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.type = Json::Type::Array;
      ++i_;
      if (Peek() == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.type = Json::Type::String;
      v.text = String();
      return v;
    }
    if (Word("null")) return v;
    if (Word("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return v;
    }
    if (Word("false")) {
      v.type = Json::Type::Bool;
      return v;
    }
    v.type = Json::Type::Number;
    v.number = Integer();
    return v;
  }

  // Stops at the first character that isn't a digit, so 1.5 gives 1 and the point then fails in
  // the caller. A value beyond int64_t makes std::stoll throw, which also ends as a failed parse.
  int64_t Integer() {
    const size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') throw std::runtime_error("bad value");
    if (s_[i_] == '0' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')
      throw std::runtime_error("leading zero");
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return std::stoll(s_.substr(start, i_ - start));
  }

  static void PutUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) throw std::runtime_error("open string");
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) throw std::runtime_error("raw control character in a string");
      if (c >= 0x80) {
        // Well-formed UTF-8 only.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // i_ is already past the lead byte, so len - 1 more must be there: a 0xC3 as the last byte
        // fails here, before the loop reads beyond the end.
        if (len == 0 || c > 0xF4 || i_ + len - 1 > s_.size()) throw std::runtime_error("bad UTF-8");
        out += static_cast<char>(c);
        for (size_t k = 1; k < len; ++k) {
          const auto d = static_cast<unsigned char>(s_[i_++]);
          if ((d & 0xC0) != 0x80) throw std::runtime_error("bad UTF-8");
          out += static_cast<char>(d);
        }
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= s_.size()) throw std::runtime_error("open escape");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) throw std::runtime_error("short \\u");
          const uint32_t cp = static_cast<uint32_t>(std::stoul(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
          PutUtf8(out, cp);
          break;
        }
        default: throw std::runtime_error("bad escape");
      }
    }
  }

  const std::string &s_;
  size_t i_ = 0;
};

}  // namespace json_detail

inline std::optional<Json> ParseJson(const std::string &text) {
  try {
    return json_detail::Reader(text).Document();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// The same document: equal types and values, members compared by name.
inline bool SameJson(const Json &a, const Json &b) {
  if (a.type != b.type || a.boolean != b.boolean || a.number != b.number || a.text != b.text ||
      a.items.size() != b.items.size() || a.members.size() != b.members.size())
    return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!SameJson(a.items[i], b.items[i])) return false;
  // The member counts are equal by now, so finding each key of a in b also rules out extra keys in
  // b.
  for (const auto &[key, value] : a.members) {
    const auto it = b.members.find(key);
    if (it == b.members.end() || !SameJson(value, it->second)) return false;
  }
  return true;
}

}  // namespace dyxtest
