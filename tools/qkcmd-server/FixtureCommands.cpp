/*
 * Reads a JSON file per command and turns it into an answer, checking keys and types strictly on
 * the way. A broken rule throws std::invalid_argument with a reason that names the spot, and Run
 * turns this into an HTTP 500 answer. The general fields are read first, because the choice
 * between raw bytes, a 304, an error and normal parts depends on them. Faults from the file reach
 * the caller only when the whole file was valid.
 */
#include "tools/qkcmd-server/FixtureCommands.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tools/common/Base64.h"

namespace qkserver {
namespace {

using nlohmann::json;

// Marked noreturn so that functions such as TimeValue can end in a call to it without returning a
// value.
[[noreturn]] void Fail(const std::string& why) { throw std::invalid_argument(why); }

// Standard alphabet, padding optional, no white space.
Bytes DecodeBase64(const std::string& text, const std::string& where) {
  std::optional<std::string> bytes = qktools::DecodeBase64(text);
  if (!bytes) Fail(where + ": not base64 of whole bytes");
  return Bytes(bytes->begin(), bytes->end());
}

// An integer is taken as seconds since 1970 and a string must parse as a wire time; fractions and
// other types fail.
std::time_t TimeValue(const json& value, const std::string& where) {
  if (value.is_number_integer()) return value.get<std::time_t>();
  if (value.is_string()) {
    if (auto t = qkframes::ParseWireTime(value.get<std::string>())) return *t;
  }
  Fail(where + ": must be a wire time such as \"20240131-235959\" or seconds since 1970");
}

// The reason is built even when the check passes, so the expression for it must be valid in both
// cases.
void Expect(bool ok, const std::string& why) {
  if (!ok) Fail(why);
}

Part ReadPart(const json& item, size_t index, std::optional<qkframes::Encoding> defaultEncoding) {
  std::string where = "parts[" + std::to_string(index) + "]";
  // A plain string keeps the file's default encoding; only an object can override it with its own
  // "gzip" key.
  Part part{Bytes(), defaultEncoding};
  if (item.is_string()) {
    part.data = item.get<std::string>();
  } else if (item.is_object()) {
    for (const auto& [key, value] : item.items()) {
      if (key == "text") {
        Expect(value.is_string(), where + ".text must be a string");
        part.data = value.get<std::string>();
      } else if (key == "base64") {
        Expect(value.is_string(), where + ".base64 must be a string");
        part.data = DecodeBase64(value.get<std::string>(), where + ".base64");
      } else if (key == "gzip") {
        Expect(value.is_boolean(), where + ".gzip must be true or false");
        part.encoding = value.get<bool>() ? qkframes::Encoding::kGzip : qkframes::Encoding::kText;
      } else {
        Fail(where + ": unknown key '" + key + "'");
      }
    }
    // Comparing the two booleans with != refuses both keys together as well as neither.
    Expect(item.contains("text") != item.contains("base64"),
           where + " needs exactly one of text and base64");
  } else {
    Fail(where + " must be a string or an object");
  }
  // Only a part explicitly marked as text is checked here. With no encoding given, the optional is
  // empty, the comparison is false, and the choice is left to PartsAnswer.
  if (part.encoding == qkframes::Encoding::kText) {
    Expect(qkframes::FitsTextFrame(part.data),
           where + " holds a 0x03 or 0x04 byte, which only a gzip part can carry");
    Expect(part.data.size() <= kMaxTextPart, where + " is too long for a text frame");
  }
  return part;
}

}  // namespace

bool FixtureCommands::IsSafeName(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// Writes to *faults before the later checks, which may still throw, so a caller that needs the old
// value after a failure must pass a copy, as Run does.
Answer FixtureCommands::FromJson(const std::string& text, const CommandContext& context,
                                 Faults* faults) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    Fail(std::string("not JSON: ") + e.what());
  }
  Expect(doc.is_object(), "the file must hold one JSON object");
  static const std::set<std::string> kKeys = {"parts",    "gzip",    "expire",     "etag",
                                              "total",    "code",    "desc",       "http_status",
                                              "qk_error", "headers", "raw_base64", "faults"};
  for (const auto& [key, value] : doc.items()) {
    // Unknown keys are refused, so that a misspelled one shows up as an error instead of being
    // ignored. A new key must be added to the set above.
    Expect(kKeys.count(key) == 1, "unknown key '" + key + "'");
  }

  AnswerMeta meta;
  // Each optional key is tested with contains before it is read, because operator[] on a non-const
  // object would insert a null for a missing key.
  if (doc.contains("expire")) {
    Expect(doc["expire"].is_number_integer(), "expire must be whole seconds");
    // Relative to the request: 10 means ten seconds from now, evaluated afresh each time. The etag
    // below is an absolute time.
    meta.expire = context.now + doc["expire"].get<std::time_t>();
  }
  if (doc.contains("etag")) meta.etag = TimeValue(doc["etag"], "etag");
  if (doc.contains("total")) {
    Expect(doc["total"].is_number_integer(), "total must be a whole number");
    meta.totalNo = doc["total"].get<long>();
  }
  if (doc.contains("headers")) {
    Expect(doc["headers"].is_object(), "headers must be an object of strings");
    for (const auto& [name, value] : doc["headers"].items()) {
      Expect(value.is_string(), "headers." + name + " must be a string");
      Expect(!name.empty() && name.find(':') == std::string::npos &&
                 qkframes::HeaderLines::IsClean(name) &&
                 qkframes::HeaderLines::IsClean(value.get<std::string>()),
             "headers." + name + " cannot stand in a header line");
      meta.extra.Add(name, value.get<std::string>());
    }
  }
  if (doc.contains("faults")) {
    Expect(doc["faults"].is_string(), "faults must be a string such as \"drip=16,garbage\"");
    std::string error;
    // Expect takes the reason by reference, so it sees the text ParseFaults stored, whichever
    // argument is evaluated first.
    Expect(ParseFaults(doc["faults"].get<std::string>(), faults, &error), error);
  }
  std::optional<qkframes::Encoding> encoding;
  if (doc.contains("gzip")) {
    Expect(doc["gzip"].is_boolean(), "gzip must be true or false");
    encoding = doc["gzip"].get<bool>() ? qkframes::Encoding::kGzip : qkframes::Encoding::kText;
  }
  int code = 200;
  if (doc.contains("code")) {
    Expect(doc["code"].is_number_integer(), "code must be a whole number");
    code = doc["code"].get<int>();
  }
  std::string desc;
  if (doc.contains("desc")) {
    Expect(doc["desc"].is_string(), "desc must be a string");
    desc = doc["desc"].get<std::string>();
  }

  Answer answer;
  // Raw bytes come first and become the only frame as they are; code, desc, etag and expire have
  // no influence on them.
  if (doc.contains("raw_base64")) {
    Expect(doc["raw_base64"].is_string(), "raw_base64 must be a string");
    Expect(!doc.contains("parts"), "raw_base64 and parts exclude each other");
    answer.frames.push_back(DecodeBase64(doc["raw_base64"].get<std::string>(), "raw_base64"));
  } else if (code == 304 ||
             (code == 200 && meta.etag && IsCurrent(context.request.params.etag, *meta.etag))) {
    // Code 304 in the file gives this answer unconditionally, while code 200 gives it only if the
    // file has an etag that the request's tag matches.
    answer = NotModifiedAnswer(meta);
  } else if (code != 200) {
    answer = ErrorAnswer(desc, meta, code);
  } else {
    // Parts are required and checked only on this path; in a file that yields a 304 or an error
    // they are not looked at.
    Expect(doc.contains("parts") && doc["parts"].is_array() && !doc["parts"].empty(),
           "a code 200 answer needs a non-empty parts array");
    std::vector<Part> parts;
    for (size_t i = 0; i < doc["parts"].size(); ++i) {
      parts.push_back(ReadPart(doc["parts"][i], i, encoding));
    }
    // The length error is caught here to give a reason the file's writer can act on.
    try {
      answer = PartsAnswer(parts, meta);
    } catch (const std::length_error&) {
      Fail("a gzip part does not fit one frame; split it");
    }
  }
  // Applied last, so it overrides the HTTP status of whichever kind of answer was chosen above.
  if (doc.contains("http_status")) {
    Expect(doc["http_status"].is_number_integer() && doc["http_status"].get<int>() >= 100 &&
               doc["http_status"].get<int>() <= 999,
           "http_status must be an HTTP status");
    answer.httpStatus = doc["http_status"].get<int>();
  }
  if (doc.contains("qk_error")) {
    Expect(doc["qk_error"].is_string(), "qk_error must be a string");
    answer.qkError = Printable(doc["qk_error"].get<std::string>());
  }
  return answer;
}

std::optional<Answer> FixtureCommands::Run(const std::string& module, const std::string& command,
                                           const CommandContext& context, Faults* faults) const {
  // An empty directory name turns fixtures off. Both names are checked before they become part of
  // a path.
  if (dir_.empty() || !IsSafeName(module) || !IsSafeName(command)) return std::nullopt;
  std::string path = dir_ + "/" + module + "/" + command + ".json";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    // Works on a copy, so that a file which fails halfway leaves the caller's faults as they were.
    Faults mine = *faults;
    Answer answer = FromJson(text.str(), context, &mine);
    *faults = mine;
    return answer;
  } catch (const std::exception& e) {
    // Catches every standard exception, including those the JSON library throws on a failed
    // conversion, so a bad file costs one answer and not the server.
    return Answer::HttpError(500, "bad fixture " + module + "/" + command + ": " + e.what());
  }
}

}  // namespace qkserver
