/*
 * Writes answers' bytes to one joined file or standard output, to a file per part, or to both.
 * Open comes first; Take then handles the events one by one. A part is written to its own file at
 * once and also held in parts_ for the joined output, which is written when the answer completes.
 * The event that ends an answer clears parts_ and moves answer_ on, whether or not the answer was
 * complete.
 */
#include "AnswerOutput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace qkcmd {

AnswerOutput::AnswerOutput(std::string file, std::string dir, bool folderPerAnswer)
    : file_(std::move(file)), dir_(std::move(dir)), folderPerAnswer_(folderPerAnswer) {}

AnswerOutput::~AnswerOutput() {
  // stdout belongs to the whole process, so only a file opened here is closed.
  if (out_ && out_ != stdout) std::fclose(out_);
}

bool AnswerOutput::Open(std::string& error) {
  if (!file_.empty()) {
    if (file_ == "-") {
#if defined(_WIN32)
      _setmode(_fileno(stdout), _O_BINARY);  // the bytes as they came, no CR added
#endif
      out_ = stdout;
    } else {
      out_ = std::fopen(file_.c_str(), "wb");
      if (!out_) {
        error = "cannot write the output file " + file_ + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::create_directory(dir_, ec);
    // A folder that already exists is no error for create_directory; the second test makes sure
    // that the name is a folder.
    if (ec || !fs::is_directory(dir_, ec)) {
      error = "cannot make the output folder " + dir_ + " (its parent must exist)";
      return false;
    }
  }
  return true;
}

bool AnswerOutput::Take(const Event& event, std::string& error) {
  bool ok = true;
  if (event.kind == Event::Kind::kResult) {
    // The map sorts by seq, so parts arriving as 2, 1, 3 are joined as 1, 2, 3, and a repeated seq
    // replaces the earlier bytes.
    if (out_ && event.fetched) parts_[event.seq] = event.data;
    ok = WritePart(event, error);
  }
  if (!event.EndsAnswer()) return ok;
  // Only a complete answer is joined: a cut one would pass for the whole.
  if (event.kind == Event::Kind::kResult && out_) ok = WriteJoined(error) && ok;
  parts_.clear();
  // An answer that ends with a status also uses up a number, so the folder numbers can have gaps.
  ++answer_;
  return ok;
}

bool AnswerOutput::WriteJoined(std::string& error) {
  for (const auto& [seq, data] : parts_) {
    if (std::fwrite(data.data(), 1, data.size(), out_) != data.size()) {
      error = "cannot write the output file " + file_ + ": " + std::strerror(errno);
      return false;
    }
  }
  std::fflush(out_);
  return true;
}

bool AnswerOutput::WritePart(const Event& event, std::string& error) {
  if (dir_.empty() || !event.fetched) return true;
  fs::path folder = dir_;
  if (folderPerAnswer_) {
    folder /= std::to_string(answer_);
    std::error_code ec;
    // The error is not looked at: without the folder, opening the file below fails and is reported
    // there.
    fs::create_directory(folder, ec);
  }
  const fs::path path = folder / (std::to_string(event.seq) + ".bin");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(event.data.data(), static_cast<std::streamsize>(event.data.size()));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace qkcmd
