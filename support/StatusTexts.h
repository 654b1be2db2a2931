// The fixed status texts that a failed run reports with its 500.
//
// Hosts compare them byte for byte, so they are kept exactly as they have
// always been sent, spelling included ("Unkown"): correcting a letter here
// would break every host that matches them. Everything that reports or
// recognises one of them refers to these constants.
#ifndef ZAZ_SUPPORT_STATUSTEXTS_H_
#define ZAZ_SUPPORT_STATUSTEXTS_H_

namespace StatusTexts {

// A run that got no usable answer: nothing sent, a transport failure, a
// time-out, an HTTP status without the server's own text.
inline constexpr char kUnknownError[] = "Unkown Error!";
// An answer that came but cannot be decoded whole: a damaged or oversized
// frame, a part that cannot be stored, an answer that stops before its end.
inline constexpr char kParseError[] = "Parse Data Error!";

}  // namespace StatusTexts

#endif  // ZAZ_SUPPORT_STATUSTEXTS_H_
