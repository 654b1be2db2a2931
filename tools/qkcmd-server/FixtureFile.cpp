#include "tools/qkcmd-server/FixtureFile.h"

#include <algorithm>
#include <set>

#include "tools/common/Base64.h"
#include "tools/qkcmd-server/FixtureError.h"

namespace qkserver {
namespace {

using nlohmann::json;

const std::set<std::string> kAnswerKeys = {"parts",    "gzip",    "expire",     "etag",
                                           "total",    "code",    "desc",       "http_status",
                                           "qk_error", "headers", "raw_base64", "faults"};
const std::set<std::string> kMatchKeys = {"body",   "body_base64", "body_contains",
                                          "params", "appid",       "query"};
const char* const kParamNames[] = {"X-CacheKey", "X-ETag", "X-Lang", "X-UID", "X-Token"};

// Where the faults of one answer object are found, and how they are named.
class Place {
 public:
  Place(std::string pointer, std::string where)
      : pointer_(std::move(pointer)), where_(std::move(where)) {}
  Place Key(const std::string& key) const {
    return Place(pointer_ + "/" + key, where_ + (where_.empty() ? "" : ".") + key);
  }
  Place Item(size_t i) const {
    return Place(pointer_ + "/" + std::to_string(i), where_ + "[" + std::to_string(i) + "]");
  }
  // The place's name, then `why`: "parts[0] must be ...", or with a
  // leading ':' "parts[0]: not base64 ..."; at the top, `why` alone.
  [[noreturn]] void Fail(const std::string& why) const { FailAt(pointer_, why); }
  // Named after this place, but pointing at its `key`.
  [[noreturn]] void FailKey(const std::string& key, const std::string& why) const {
    FailAt(pointer_ + "/" + key, why);
  }
  void Expect(bool ok, const std::string& why) const {
    if (!ok) Fail(why);
  }

 private:
  [[noreturn]] void FailAt(const std::string& pointer, const std::string& why) const {
    const bool colon = !why.empty() && why[0] == ':';
    if (where_.empty()) throw FixtureError(pointer, colon ? why.substr(2) : why);
    throw FixtureError(pointer, where_ + (colon ? "" : " ") + why);
  }

  std::string pointer_;
  std::string where_;
};

// Standard alphabet, padding optional, no white space.
Bytes DecodeBase64(const std::string& text, const Place& at) {
  std::optional<std::string> bytes = qktools::DecodeBase64(text);
  if (!bytes) at.Fail(": not base64 of whole bytes");
  return Bytes(bytes->begin(), bytes->end());
}

std::time_t TimeValue(const json& value, const Place& at) {
  if (value.is_number_integer()) return value.get<std::time_t>();
  if (value.is_string()) {
    if (auto t = qkframes::ParseWireTime(value.get<std::string>())) return *t;
  }
  at.Fail(": must be a wire time such as \"20240131-235959\" or seconds since 1970");
}

Part ReadPart(const json& item, const Place& at, std::optional<qkframes::Encoding> encoding) {
  Part part{Bytes(), encoding};
  if (item.is_string()) {
    part.data = item.get<std::string>();
  } else if (item.is_object()) {
    for (const auto& [key, value] : item.items()) {
      const Place field = at.Key(key);
      if (key == "text") {
        field.Expect(value.is_string(), "must be a string");
        part.data = value.get<std::string>();
      } else if (key == "base64") {
        field.Expect(value.is_string(), "must be a string");
        part.data = DecodeBase64(value.get<std::string>(), field);
      } else if (key == "gzip") {
        field.Expect(value.is_boolean(), "must be true or false");
        part.encoding = value.get<bool>() ? qkframes::Encoding::kGzip : qkframes::Encoding::kText;
      } else {
        at.FailKey(key, ": unknown key '" + key + "'");
      }
    }
    at.Expect(item.contains("text") != item.contains("base64"),
              "needs exactly one of text and base64");
  } else {
    at.Fail("must be a string or an object");
  }
  if (part.encoding == qkframes::Encoding::kText) {
    at.Expect(qkframes::FitsTextFrame(part.data),
              "holds a 0x03 or 0x04 byte, which only a gzip part can carry");
    at.Expect(part.data.size() <= kMaxTextPart, "is too long for a text frame");
  }
  return part;
}

// The fields common to every frame of the answer.
AnswerMeta ReadMeta(const json& doc, const CommandContext& context, const Place& at) {
  AnswerMeta meta;
  if (doc.contains("expire")) {
    at.Key("expire").Expect(doc["expire"].is_number_integer(), "must be whole seconds");
    meta.expire = context.now + doc["expire"].get<std::time_t>();
  }
  if (doc.contains("etag")) meta.etag = TimeValue(doc["etag"], at.Key("etag"));
  if (doc.contains("total")) {
    at.Key("total").Expect(doc["total"].is_number_integer(), "must be a whole number");
    meta.totalNo = doc["total"].get<long>();
  }
  if (doc.contains("headers")) {
    at.Key("headers").Expect(doc["headers"].is_object(), "must be an object of strings");
    for (const auto& [name, value] : doc["headers"].items()) {
      const Place field = at.Key("headers").Key(name);
      field.Expect(value.is_string(), "must be a string");
      field.Expect(!name.empty() && name.find(':') == std::string::npos &&
                       qkframes::HeaderLines::IsClean(name) &&
                       qkframes::HeaderLines::IsClean(value.get<std::string>()),
                   "cannot stand in a header line");
      meta.extra.Add(name, value.get<std::string>());
    }
  }
  return meta;
}

Answer ReadBody(const json& doc, const CommandContext& context, const AnswerMeta& meta,
                const Place& at) {
  std::optional<qkframes::Encoding> encoding;
  if (doc.contains("gzip")) {
    at.Key("gzip").Expect(doc["gzip"].is_boolean(), "must be true or false");
    encoding = doc["gzip"].get<bool>() ? qkframes::Encoding::kGzip : qkframes::Encoding::kText;
  }
  int code = 200;
  if (doc.contains("code")) {
    at.Key("code").Expect(doc["code"].is_number_integer(), "must be a whole number");
    code = doc["code"].get<int>();
  }
  std::string desc;
  if (doc.contains("desc")) {
    at.Key("desc").Expect(doc["desc"].is_string(), "must be a string");
    desc = doc["desc"].get<std::string>();
  }
  Answer answer;
  if (doc.contains("raw_base64")) {
    const Place raw = at.Key("raw_base64");
    raw.Expect(doc["raw_base64"].is_string(), "must be a string");
    raw.Expect(!doc.contains("parts"), "and parts exclude each other");
    answer.frames.push_back(DecodeBase64(doc["raw_base64"].get<std::string>(), raw));
  } else if (code == 304 ||
             (code == 200 && meta.etag && IsCurrent(context.request.params.etag, *meta.etag))) {
    answer = NotModifiedAnswer(meta);
  } else if (code != 200) {
    answer = ErrorAnswer(desc, meta, code);
  } else {
    const char* const needed = ": a code 200 answer needs a non-empty parts array";
    if (!doc.contains("parts")) at.Fail(needed);
    if (!doc["parts"].is_array() || doc["parts"].empty()) at.FailKey("parts", needed);
    const Place parts = at.Key("parts");
    std::vector<Part> list;
    for (size_t i = 0; i < doc["parts"].size(); ++i) {
      list.push_back(ReadPart(doc["parts"][i], parts.Item(i), encoding));
    }
    try {
      answer = PartsAnswer(list, meta);
    } catch (const std::length_error&) {
      at.FailKey("parts", ": a gzip part does not fit one frame; split it");
    }
  }
  return answer;
}

void CheckMatch(const json& match, const Place& at) {
  at.Expect(match.is_object(), "must be an object");
  for (const auto& [key, value] : match.items()) {
    const Place field = at.Key(key);
    if (kMatchKeys.count(key) == 0) at.FailKey(key, ": unknown key '" + key + "'");
    if (key != "params") {
      field.Expect(value.is_string(), "must be a string");
      continue;
    }
    field.Expect(value.is_object(), "must be an object of parameter values");
    for (const auto& [name, text] : value.items()) {
      const bool known =
          std::find(std::begin(kParamNames), std::end(kParamNames), name) != std::end(kParamNames);
      field.Key(name).Expect(
          known, "unknown parameter '" + name + "' (X-CacheKey, X-ETag, X-Lang, X-UID or X-Token)");
      field.Key(name).Expect(text.is_string(), "must be a string");
    }
  }
  if (match.contains("body_base64")) {
    DecodeBase64(match["body_base64"].get<std::string>(), at.Key("body_base64"));
  }
}

const std::string& ParamValue(const qkframes::CommandParams& p, const std::string& name) {
  if (name == "X-CacheKey") return p.cacheKey;
  if (name == "X-ETag") return p.etag;
  if (name == "X-Lang") return p.lang;
  if (name == "X-UID") return p.uid;
  return p.token;
}

bool Matches(const json& match, const CommandContext& context) {
  if (match.is_null()) return true;
  const Bytes& body = context.request.body;
  for (const auto& [key, value] : match.items()) {
    bool ok = true;
    if (key == "body") {
      ok = body == value.get<std::string>();
    } else if (key == "body_base64") {
      ok = body == qktools::DecodeBase64(value.get<std::string>()).value_or("");
    } else if (key == "body_contains") {
      ok = body.find(value.get<std::string>()) != Bytes::npos;
    } else if (key == "appid") {
      ok = context.appId == value.get<std::string>();
    } else if (key == "query") {
      ok = context.query == value.get<std::string>();
    } else if (key == "params") {
      for (const auto& [name, text] : value.items()) {
        ok = ok && ParamValue(context.request.params, name) == text.get<std::string>();
      }
    }
    if (!ok) return false;
  }
  return true;
}

// One case: an answer object with "match" and "then" besides.
void ReadCase(const json& doc, const Place& at, std::vector<json>* answers, json* match) {
  at.Expect(doc.is_object(), "must be one JSON object");
  json first = doc;
  if (doc.contains("match")) {
    CheckMatch(doc["match"], at.Key("match"));
    *match = doc["match"];
    first.erase("match");
  }
  json then = json::array();
  if (doc.contains("then")) {
    at.Key("then").Expect(doc["then"].is_array() && !doc["then"].empty(),
                          "must be a non-empty array of answers");
    then = doc["then"];
    first.erase("then");
  }
  answers->push_back(first);
  for (auto& next : then) answers->push_back(next);
}

}  // namespace

Answer FixtureFile::AnswerFromJson(const json& doc, const CommandContext& context, Faults* faults,
                                   const std::string& pointer, const std::string& where) {
  const Place at(pointer, where);
  at.Expect(doc.is_object(),
            where.empty() ? "the file must hold one JSON object" : "must be one JSON object");
  for (const auto& [key, value] : doc.items()) {
    // A key the answer does not know, named by the place it stands in.
    if (kAnswerKeys.count(key) == 0) at.FailKey(key, ": unknown key '" + key + "'");
  }
  AnswerMeta meta = ReadMeta(doc, context, at);
  if (doc.contains("faults")) {
    const Place field = at.Key("faults");
    field.Expect(doc["faults"].is_string(), "must be a string such as \"drip=16,garbage\"");
    std::string error;
    if (!ParseFaults(doc["faults"].get<std::string>(), faults, &error)) field.Fail(": " + error);
  }
  Answer answer = ReadBody(doc, context, meta, at);
  if (doc.contains("http_status")) {
    at.Key("http_status")
        .Expect(doc["http_status"].is_number_integer() && doc["http_status"].get<int>() >= 100 &&
                    doc["http_status"].get<int>() <= 999,
                "must be an HTTP status");
    answer.httpStatus = doc["http_status"].get<int>();
  }
  if (doc.contains("qk_error")) {
    at.Key("qk_error").Expect(doc["qk_error"].is_string(), "must be a string");
    answer.qkError = Printable(doc["qk_error"].get<std::string>());
  }
  return answer;
}

FixtureFile FixtureFile::Parse(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    throw FixtureError("", std::string("not JSON: ") + e.what());
  }
  const Place top("", "");
  top.Expect(doc.is_object(), "the file must hold one JSON object");
  FixtureFile file;
  file.inCases_ = doc.contains("cases");
  if (file.inCases_) {
    top.Expect(doc.size() == 1, "cases stands alone: every answer goes in a case");
    const Place cases = top.Key("cases");
    cases.Expect(doc["cases"].is_array() && !doc["cases"].empty(),
                 "must be a non-empty array of cases");
    for (size_t i = 0; i < doc["cases"].size(); ++i) {
      Case c;
      ReadCase(doc["cases"][i], cases.Item(i), &c.answers, &c.match);
      file.cases_.push_back(std::move(c));
    }
  } else {
    Case c;
    ReadCase(doc, top, &c.answers, &c.match);
    file.cases_.push_back(std::move(c));
  }
  // Every answer is made once now, so that a fault in any of them is found
  // before the first request, not by the one that reaches it.
  const CommandContext probe;
  for (size_t i = 0; i < file.cases_.size(); ++i) {
    for (size_t n = 0; n < file.cases_[i].answers.size(); ++n) {
      Faults unused;
      file.Make(i, n, probe, &unused);
    }
  }
  return file;
}

size_t FixtureFile::Select(const CommandContext& context) const {
  for (size_t i = 0; i < cases_.size(); ++i) {
    if (Matches(cases_[i].match, context)) return i;
  }
  return npos;
}

Answer FixtureFile::Make(size_t index, size_t nth, const CommandContext& context,
                         Faults* faults) const {
  const Case& c = cases_.at(index);
  const size_t n = std::min(nth, c.answers.size() - 1);
  std::string pointer = inCases_ ? "/cases/" + std::to_string(index) : "";
  std::string where = pointer.empty() ? "" : "cases[" + std::to_string(index) + "]";
  if (n > 0) {
    pointer += "/then/" + std::to_string(n - 1);
    where += (where.empty() ? "then[" : ".then[") + std::to_string(n - 1) + "]";
  }
  return AnswerFromJson(c.answers[n], context, faults, pointer, where);
}

}  // namespace qkserver
