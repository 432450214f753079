/*
 * Converts between key names and scan codes, and turns script text into a list of commands. One
 * constant table serves both directions of the name lookup, so a name added there is at once
 * accepted in scripts and printed back. Parsing peels words off the front of each line, and each
 * step sees just what the earlier ones left; the first bad line ends it. Nothing is kept between
 * calls.
 */
#include "keyscript.h"

#include <cctype>
#include <initializer_list>
#include <charconv>
#include <cstdio>

#include "hostio.h"

namespace platform::keyscript {
namespace {

// Code and extended together identify a key: 0x1C is Enter without the prefix and KPEnter with it,
// so a lookup has to compare both.
struct NamedKey {
  const char* name;
  uint8_t code;
  bool extended;
};

// Set-1 make codes of the standard PC keyboard. The grey keys (extended)
// are sent with their 0xE0 prefix byte first.
constexpr NamedKey kKeys[] = {
    {"Esc", 0x01, false},      {"1", 0x02, false},         {"2", 0x03, false},
    {"3", 0x04, false},        {"4", 0x05, false},         {"5", 0x06, false},
    {"6", 0x07, false},        {"7", 0x08, false},         {"8", 0x09, false},
    {"9", 0x0A, false},        {"0", 0x0B, false},         {"Minus", 0x0C, false},
    {"Equals", 0x0D, false},   {"Backspace", 0x0E, false}, {"Tab", 0x0F, false},
    {"Q", 0x10, false},        {"W", 0x11, false},         {"E", 0x12, false},
    {"R", 0x13, false},        {"T", 0x14, false},         {"Y", 0x15, false},
    {"U", 0x16, false},        {"I", 0x17, false},         {"O", 0x18, false},
    {"P", 0x19, false},        {"LBracket", 0x1A, false},  {"RBracket", 0x1B, false},
    {"Enter", 0x1C, false},    {"LCtrl", 0x1D, false},     {"A", 0x1E, false},
    {"S", 0x1F, false},        {"D", 0x20, false},         {"F", 0x21, false},
    {"G", 0x22, false},        {"H", 0x23, false},         {"J", 0x24, false},
    {"K", 0x25, false},        {"L", 0x26, false},         {"Semicolon", 0x27, false},
    {"Quote", 0x28, false},    {"Backquote", 0x29, false}, {"LShift", 0x2A, false},
    {"Backslash", 0x2B, false}, {"Z", 0x2C, false},        {"X", 0x2D, false},
    {"C", 0x2E, false},        {"V", 0x2F, false},         {"B", 0x30, false},
    {"N", 0x31, false},        {"M", 0x32, false},         {"Comma", 0x33, false},
    {"Period", 0x34, false},   {"Slash", 0x35, false},     {"RShift", 0x36, false},
    {"KPStar", 0x37, false},   {"LAlt", 0x38, false},      {"Space", 0x39, false},
    {"CapsLock", 0x3A, false}, {"F1", 0x3B, false},        {"F2", 0x3C, false},
    {"F3", 0x3D, false},       {"F4", 0x3E, false},        {"F5", 0x3F, false},
    {"F6", 0x40, false},       {"F7", 0x41, false},        {"F8", 0x42, false},
    {"F9", 0x43, false},       {"F10", 0x44, false},       {"NumLock", 0x45, false},
    {"ScrollLock", 0x46, false}, {"KP7", 0x47, false},     {"KP8", 0x48, false},
    {"KP9", 0x49, false},      {"KPMinus", 0x4A, false},   {"KP4", 0x4B, false},
    {"KP5", 0x4C, false},      {"KP6", 0x4D, false},       {"KPPlus", 0x4E, false},
    {"KP1", 0x4F, false},      {"KP2", 0x50, false},       {"KP3", 0x51, false},
    {"KP0", 0x52, false},      {"KPPeriod", 0x53, false},  {"F11", 0x57, false},
    {"F12", 0x58, false},      {"KPEnter", 0x1C, true},    {"RCtrl", 0x1D, true},
    {"KPSlash", 0x35, true},   {"RAlt", 0x38, true},       {"Home", 0x47, true},
    {"Up", 0x48, true},        {"PgUp", 0x49, true},       {"Left", 0x4B, true},
    {"Right", 0x4D, true},     {"End", 0x4F, true},        {"Down", 0x50, true},
    {"PgDn", 0x51, true},      {"Insert", 0x52, true},     {"Delete", 0x53, true},
};

}  // namespace

// Raw keys skip the table, so a key read from "0x1C" is written as "0x1C" again and not as
// "Enter", which would lose its raw flag on the next parse.
std::string KeyName(Key key) {
  if (!key.raw) {
    for (const NamedKey& k : kKeys) {
      if (k.code == key.code && k.extended == key.extended) return k.name;
    }
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", key.code);
  return hex;
}

namespace {

// Compares without regard to case. The casts matter: tolower is undefined for a negative char,
// which a non-ASCII byte in a script can be.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The carriage return counts as a blank so that scripts with CR LF line ends parse alike; Parse
// has already split at the line feed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first word of s (s keeps the rest, blanks removed).
std::string_view NextWord(std::string_view& s) {
  // With nothing left, both the word and s come out empty; Parse relies on that to notice a
  // missing argument.
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s = Trim(s.substr(end));
  return word;
}

// A piece of the script quoted in a message: escaped and bounded.
std::string Shown(std::string_view text) { return hostio::Printable(text, 40); }

// Joins the pieces of a message.
std::string Say(std::initializer_list<std::string_view> parts) {
  // The parts may view temporaries, such as the string Shown returns. Those live until the
  // caller's full expression ends, and the text is copied before then.
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Accepts a word made up entirely of decimal digits. "12x" stops short of the end, "-1" has no
// digit first, and a number beyond 64 bits sets ec; each gives nullopt.
std::optional<uint64_t> Count(std::string_view word) {
  uint64_t value = 0;
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (word.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::vector<uint8_t> MakeBytes(Key key) {
  if (key.extended) return {0xE0, key.code};
  return {key.code};
}

// Sets the top bit of the code alone, never of the prefix: Right (0x4D, extended) is released with
// 0xE0 0xCD. A raw code of 0x80 or more comes out unchanged.
std::vector<uint8_t> BreakBytes(Key key) {
  uint8_t code = static_cast<uint8_t>(key.code | 0x80);
  if (key.extended) return {0xE0, code};
  return {code};
}

std::optional<Key> KeyByName(std::string_view name) {
  for (const NamedKey& k : kKeys) {
    if (SameName(name, k.name)) return Key{k.code, k.extended, false};
  }
  // Exactly two hex digits are required, so "0x5" and "0x005" are refused. The prefix is skipped
  // by hand because from_chars does not take it, and the ptr check refuses "0x1G".
  if (name.size() == 4 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(name.data() + 2, name.data() + 4, value, 16);
    if (ec == std::errc() && ptr == name.data() + 4)
      return Key{static_cast<uint8_t>(value), false, true};
  }
  return std::nullopt;
}

// Gives either the whole script's commands or an error with none, so a caller never gets half a
// script.
Parsed Parse(std::string_view text) {
  Parsed result;
  int lineNo = 0;
  // Captures by reference, so the line number reported is that of the line being parsed at the
  // call.
  auto fail = [&](std::string reason) {
    result.commands.clear();
    result.errorLine = lineNo;
    result.error = std::move(reason);
    return result;
  };
  size_t pos = 0;
  // Equality lets an empty last line through, which is then skipped as blank. The loop still ends:
  // for "tap A" (5 characters) eol becomes 5 and pos 6.
  while (pos <= text.size()) {
    ++lineNo;
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view raw = text.substr(pos, eol - pos);
    pos = eol + 1;
    std::string_view rest = Trim(raw);
    if (rest.empty() || rest.front() == '#') continue;
    Command cmd;
    cmd.line = lineNo;
    std::string_view verb = NextWord(rest);
    // Handled before comments are cut and words are split, so a '#' and trailing blanks stay in
    // the text.
    if (verb == "line") {
      // Everything after "line " is the console line, as typed.
      std::string_view body = raw;
      while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
      // Drops the verb itself; the match above guarantees that these four characters are there.
      body.remove_prefix(4);
      // One separator goes and further blanks belong to the text: "line", two blanks and "RUN"
      // give " RUN". A bare "line" gives an empty text.
      if (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
      if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
      cmd.kind = Command::kLine;
      cmd.text = std::string(body);
      result.commands.push_back(cmd);
      continue;
    }
    // A comment may follow a command after a blank.
    size_t hash = rest.find('#');
    // Cut before the arguments are read, so "hold A # 5" is left with "A" and fails for want of a
    // count.
    if (hash != std::string_view::npos) rest = Trim(rest.substr(0, hash));

    if (verb == "press" || verb == "release" || verb == "tap" || verb == "hold") {
      std::string_view name = NextWord(rest);
      if (name.empty()) return fail(Say({"'", Shown(verb), "' needs a key name"}));
      std::optional<Key> key = KeyByName(name);
      if (!key) return fail(Say({"unknown key '", Shown(name), "'"}));
      cmd.key = *key;
      if (verb == "hold") {
        std::string_view count = NextWord(rest);
        if (count.empty()) return fail("'hold' needs a number of frames");
        std::optional<uint64_t> n = Count(count);
        // Zero is refused here, whereas 'wait' below accepts it.
        if (!n || *n == 0) return fail(Say({"'", Shown(count), "' is not a frame count of 1 or more"}));
        cmd.kind = Command::kHold;
        cmd.n = *n;
      } else {
        cmd.kind = verb == "press" ? Command::kPress
                   : verb == "release" ? Command::kRelease
                                       : Command::kTap;
      }
    } else if (verb == "wait") {
      std::string_view count = NextWord(rest);
      if (count.empty()) return fail("'wait' needs a number");
      std::optional<uint64_t> n = Count(count);
      if (!n) return fail(Say({"'", Shown(count), "' is not a number"}));
      cmd.n = *n;
      // The unit may be left out: "wait 5" means five frames.
      std::string_view unit = NextWord(rest);
      if (unit.empty() || unit == "frames" || unit == "frame") {
        cmd.kind = Command::kWaitFrames;
      } else if (unit == "polls" || unit == "poll") {
        cmd.kind = Command::kWaitPolls;
      } else if (unit == "ms") {
        cmd.kind = Command::kWaitMs;
      } else {
        return fail(Say({"unknown unit '", Shown(unit), "' (frames, polls or ms)"}));
      }
    } else {
      return fail(Say({"unknown command '", Shown(verb), "'"}));
    }
    // Each branch has taken its own words by now, so whatever remains is surplus: "tap A B" leaves
    // "B".
    if (!rest.empty()) return fail(Say({"unexpected '", Shown(rest), "' after the command"}));
    result.commands.push_back(cmd);
  }
  return result;
}

}  // namespace platform::keyscript
