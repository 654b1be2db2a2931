#ifndef ZAZ_TOOLS_QKCMD_SERVER_JOURNAL_H_
#define ZAZ_TOOLS_QKCMD_SERVER_JOURNAL_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/qkcmd-server/RequestLog.h"

namespace qkserver {

// A request record as one JSON object, the entry of the request journal
// (its fields are listed in FIXTURES.md). Bytes that are not text go as
// base64, so that every entry is valid JSON whatever the client sent.
nlohmann::json JournalEntry(const RequestRecord& record);

// The entry as one line of JSON, without the line break.
std::string JournalLine(const RequestRecord& record);

// The records as a JSON array, oldest first; with a module (and command),
// only those of that module (and command).
std::string JournalArray(const std::vector<RequestRecord>& records, const std::string& module,
                         const std::string& command);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_JOURNAL_H_
