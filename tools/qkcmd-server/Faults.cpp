/*
 * Turns a textual list of faults into a Faults value and back into text. A specification may first
 * name the command it applies to; the remaining list is cut at commas, and each item is checked
 * and stored in turn. Parsing works on a copy that replaces the caller's value only when the whole
 * list is valid. The queries at the end tell callers whether a fault is set and whether it changes
 * how the body is sent.
 */
#include "tools/qkcmd-server/Faults.h"

#include <charconv>

namespace qkserver {
namespace {

// Accepts plain decimal digits from 0 to max, with no plus sign, blanks or trailing text. On
// failure *out keeps its old value.
bool Number(std::string_view text, long long max, long long* out) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) {
    return false;
  }
  *out = value;
  return true;
}

// Bytes that can stand in an HTTP header value: no control bytes.
bool HeaderSafe(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative and
    // count as control bytes.
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

// "URL[:CODE]": a trailing ":3xx" is the status, so a URL that ends in a
// port of that form needs a path ("http://host:301/").
bool ParseRedirect(std::string_view value, Faults* f) {
  std::string_view url = value;
  long long code = 302;
  if (size_t colon = value.rfind(':'); colon != std::string_view::npos) {
    std::string_view tail = value.substr(colon + 1);
    long long n = 0;
    if (tail.size() == 3 && Number(tail, 399, &n) && n >= 300) {
      url = value.substr(0, colon);
      code = n;
    }
  }
  if (url.empty() || !HeaderSafe(url) || url.find(' ') != std::string_view::npos) return false;
  f->redirectUrl = std::string(url);
  f->redirectCode = static_cast<int>(code);
  return true;
}

// Fields may already be written when a later check of the same item fails, as with a bad delay in
// "drip=16:x". That does no harm, because f is the working copy of ParseFaults.
bool ParseOne(std::string_view item, Faults* f, std::string* error) {
  std::string_view name = item, value;
  bool hasValue = false;
  // Cut at the first '=', so a value can contain more of them: "set-cookie=a=b" has the value
  // "a=b".
  if (size_t eq = item.find('='); eq != std::string_view::npos) {
    name = item.substr(0, eq);
    value = item.substr(eq + 1);
    hasValue = true;
  }
  auto bad = [&](const char* why) {
    *error = "fault '" + std::string(item) + "': " + why;
    return false;
  };
  long long n = 0;
  if (name == "close-after") {
    // 0 is allowed and differs from no fault, which is why the field is optional.
    if (!hasValue || !Number(value, 1LL << 40, &n)) return bad("needs a byte count");
    f->closeAfter = static_cast<size_t>(n);
  } else if (name == "stall") {
    if (hasValue) return bad("takes no value");
    f->stall = true;
  } else if (name == "drip") {
    std::string_view size = value, delay;
    if (size_t colon = value.find(':'); colon != std::string_view::npos) {
      size = value.substr(0, colon);
      delay = value.substr(colon + 1);
    }
    // A piece size of 0 is refused because 0 in dripBytes means the fault is off.
    if (!hasValue || !Number(size, 1 << 20, &n) || n == 0) return bad("needs a piece size");
    f->dripBytes = static_cast<size_t>(n);
    if (!delay.empty()) {
      if (!Number(delay, 3600000, &n)) return bad("needs a delay in milliseconds");
      f->dripDelay = std::chrono::milliseconds(n);
    }
  } else if (name == "bad-checksum") {
    n = 1;
    // A bare "bad-checksum" means frame 1, but "bad-checksum=" fails, since an empty value is no
    // number.
    if (hasValue && (!Number(value, 1 << 30, &n) || n == 0)) return bad("needs a frame number");
    f->badChecksumFrame = static_cast<int>(n);
  } else if (name == "garbage") {
    if (hasValue) return bad("takes no value");
    f->garbage = true;
  } else if (name == "slow-headers") {
    if (!hasValue || !Number(value, 3600000, &n)) return bad("needs milliseconds");
    f->slowHeaders = std::chrono::milliseconds(n);
  } else if (name == "status") {
    std::string_view code = value, text;
    if (size_t colon = value.find(':'); colon != std::string_view::npos) {
      code = value.substr(0, colon);
      text = value.substr(colon + 1);
    }
    // Number sets only the upper bound, so the lower one is tested here; 0 stays free to mean no
    // status fault.
    if (!hasValue || !Number(code, 999, &n) || n < 100) return bad("needs an HTTP status");
    f->httpStatus = static_cast<int>(n);
    f->statusError = std::string(text);
  } else if (name == "redirect") {
    if (!hasValue || !ParseRedirect(value, f)) return bad("needs a URL and maybe a 3xx status");
  } else if (name == "set-cookie") {
    if (!hasValue || value.empty() || !HeaderSafe(value)) return bad("needs a cookie text");
    f->setCookie = std::string(value);
  } else if (name == "cut-after-frame") {
    if (!hasValue || !Number(value, 1 << 30, &n)) return bad("needs a frame count");
    f->cutAfterFrame = static_cast<int>(n);
  } else if (name == "short-length") {
    if (hasValue) return bad("takes no value");
    f->shortLength = true;
  } else if (name == "pause") {
    if (!hasValue || !Number(value, 3600000, &n)) return bad("needs milliseconds");
    f->pause = std::chrono::milliseconds(n);
  } else {
    return bad("unknown fault");
  }
  return true;
}

}  // namespace

// The drip delay, redirect status and error text are not consulted, because they only qualify
// another field and have no effect alone.
bool Faults::Any() const {
  return ShapesBody() || slowHeaders.count() > 0 || httpStatus != 0 || !redirectUrl.empty() ||
         !setCookie.empty();
}

// The two optionals count as soon as they hold a value, even 0.
bool Faults::ShapesBody() const {
  return closeAfter || stall || dripBytes > 0 || badChecksumFrame > 0 || garbage || cutAfterFrame ||
         shortLength || pause.count() > 0;
}

// Writes the list form that ParseFaults reads, in a fixed order and with defaults spelled out:
// "drip=16" comes back as "drip=16:1".
std::string Faults::Describe() const {
  std::string out;
  auto add = [&out](const std::string& item) {
    if (!out.empty()) out.push_back(',');
    out.append(item);
  };
  if (closeAfter) add("close-after=" + std::to_string(*closeAfter));
  if (stall) add("stall");
  if (dripBytes) add("drip=" + std::to_string(dripBytes) + ":" + std::to_string(dripDelay.count()));
  if (badChecksumFrame) add("bad-checksum=" + std::to_string(badChecksumFrame));
  if (garbage) add("garbage");
  if (slowHeaders.count()) add("slow-headers=" + std::to_string(slowHeaders.count()));
  if (httpStatus) {
    add("status=" + std::to_string(httpStatus) + (statusError.empty() ? "" : ":" + statusError));
  }
  // The status is added even when it is 302, so that a URL which itself ends in ":301" is read
  // back whole.
  if (!redirectUrl.empty()) add("redirect=" + redirectUrl + ":" + std::to_string(redirectCode));
  if (!setCookie.empty()) add("set-cookie=" + setCookie);
  if (cutAfterFrame) add("cut-after-frame=" + std::to_string(*cutAfterFrame));
  if (shortLength) add("short-length");
  if (pause.count()) add("pause=" + std::to_string(pause.count()));
  return out;
}

bool ParseFaults(std::string_view spec, Faults* out, std::string* error) {
  // Starts from what the caller holds, so a later list adds to an earlier one and overrides the
  // fields it names again.
  Faults parsed = *out;
  while (!spec.empty()) {
    size_t comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    // Empty items are skipped, so "stall,,garbage" and a trailing comma are fine. There is no
    // escape for a comma, so no value can contain one.
    if (!item.empty() && !ParseOne(item, &parsed, error)) return false;
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  *out = parsed;
  return true;
}

bool ParseFaultSpec(std::string_view spec, FaultSpec* out, std::string* error) {
  FaultSpec parsed;
  size_t colon = spec.find(':');
  std::string_view head = spec.substr(0, colon);
  // The text before the first colon names a command only if it has a slash. "demo/big:drip=16:5"
  // is cut after "big", while "drip=16:5" has the head "drip=16" and is a list as a whole. Without
  // any colon the head is the entire text, so the colon test keeps "set-cookie=a/b" from being
  // taken for a command.
  if (size_t slash = head.find('/'); colon != std::string_view::npos && slash != head.npos) {
    parsed.module = std::string(head.substr(0, slash));
    parsed.command = std::string(head.substr(slash + 1));
    if (parsed.module.empty() || parsed.command.empty()) {
      *error = "fault '" + std::string(spec) + "': MODULE/COMMAND needs both names";
      return false;
    }
    spec.remove_prefix(colon + 1);
  }
  // *error is already filled in on failure, and *out is still untouched.
  if (!ParseFaults(spec, &parsed.faults, error)) return false;
  *out = std::move(parsed);
  return true;
}

}  // namespace qkserver
