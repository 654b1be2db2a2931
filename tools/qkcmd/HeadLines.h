// An HTTP head as -v shows it: one line each, after a marker ("> " for the
// request, "< " for the answer), without the line ends and the empty line
// that ends the head. A byte that a terminal would act on (a control byte
// other than a tab) is shown as \xNN, so a server's header cannot move the
// cursor or hide a line.
#ifndef QKCMD_HEADLINES_H_
#define QKCMD_HEADLINES_H_

#include <string>

namespace qkcmd {

std::string HeadLines(const std::string& head, const std::string& marker);

}  // namespace qkcmd

#endif  // QKCMD_HEADLINES_H_
