/*
 * Carries a worker's findings as tagged, length-prefixed records: one side writes them through a
 * buffer to a sink, the other turns the received bytes back into a ScanReport. Bytes may arrive
 * cut anywhere, so the decoder keeps an incomplete record until more arrives, and hands each whole
 * one on to be checked for order and content. The first broken rule marks the stream malformed for
 * good. The verdict is reached only at the end, from the records together with how the process
 * ended.
 */
#include "scan/worker_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/files.h"
#include "scan/messages.h"

namespace surfmend::worker_protocol {
namespace {

// Reads the decimal numbers of a payload, separated by one blank; false
// unless there are exactly `count` of them.
template <typename Number, std::size_t N>
bool readNumbers(std::string_view payload, std::array<Number, N>& numbers) {
  const char* at = payload.data();
  const char* const end = payload.data() + payload.size();
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      if (at == end || *at != ' ') return false;
      ++at;
    }
    // from_chars skips no blanks and reports overflow as an error, so "31  5" with two blanks
    // fails at the second number. Numbers already read stay in the array even when the result is
    // false.
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc() || next == at) return false;
    at = next;
  }
  return at == end;
}

// A record longer than this is not one a worker writes.
constexpr std::size_t kLongestPayload = std::size_t{1} << 20;

std::string abnormalEnd(const WorkerEnd& end) {
  switch (end.way) {
    case WorkerEnd::Way::kExited:
      return messages::formatted(messages::kWorkerExited, end.code);
    case WorkerEnd::Way::kSignalled:
      return messages::formatted(messages::kWorkerSignalled, end.code);
    case WorkerEnd::Way::kUnknown:
      break;
  }
  return messages::kWorkerEndUnknown;
}

}  // namespace

// Tag 'R' with payload "31 5" becomes "R4:31 5". The bytes may stay in the buffer, so the caller
// must flush after the last record.
void RecordWriter::record(char tag, std::string_view payload) {
  append({&tag, 1});
  append(std::to_string(payload.size()));
  append(":");
  append(payload);
}

void RecordWriter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Flushing a full buffer first leaves room for at least one byte, so the loop always advances,
    // even for a payload larger than the buffer.
    if (fill == buffer.size()) flush();
    const std::size_t piece = std::min(bytes.size(), buffer.size() - fill);
    std::memcpy(buffer.data() + fill, bytes.data(), piece);
    fill += piece;
    bytes.remove_prefix(piece);
  }
}

void RecordWriter::flush() {
  sink.write({buffer.data(), fill});
  fill = 0;
}

void DescriptorSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::int64_t written =
        platform::writeSome(fd, bytes.data(), bytes.size());
    // A write may take only part of the bytes, and the loop then offers the rest.
    if (written <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ReportDecoder::feed(std::string_view bytes) {
  if (isMalformed) return;
  pending.append(bytes);
  std::string_view rest = pending;
  for (;;) {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      // The longest length allowed has seven digits, so a header this long without a colon can't
      // become valid.
      if (rest.size() > 24) malformed();
      break;
    }
    // A tag and at least one digit before the colon.
    if (colon < 2) {
      malformed();
      return;
    }
    std::size_t length = 0;
    const auto [end, error] =
        std::from_chars(rest.data() + 1, rest.data() + colon, length);
    if (error != std::errc() || end != rest.data() + colon ||
        length > kLongestPayload) {
      malformed();
      return;
    }
    // The record is incomplete: "R4:31" has 2 of its 4 payload bytes and waits for the next feed.
    if (rest.size() - colon - 1 < length) break;
    take(rest[0], rest.substr(colon + 1, length));
    if (isMalformed) return;
    rest.remove_prefix(colon + 1 + length);
  }
  // What is left is the tail of pending, so the size difference is what was consumed. Erasing
  // waits until here because the payloads passed to take point into pending.
  pending.erase(0, pending.size() - rest.size());
}

void ReportDecoder::take(char tag, std::string_view payload) {
  if (!hello) {
    if (tag != kHello || payload != kVersion) malformed();
    hello = true;
    return;
  }
  // Nothing may follow the record that tells the end.
  if (summary || fatal) {
    malformed();
    return;
  }
  switch (tag) {
    case kWarning:
      report.addWarningText(payload);
      return;
    case kRepair: {
      std::array<int, 2> numbers{};
      if (!readNumbers(payload, numbers)) break;
      report.repairs.append({numbers[0], numbers[1]});
      return;
    }
    case kLeftUnchanged: {
      std::array<int, 2> numbers{};
      // The reason is checked before the cast, so no unknown value enters the report.
      if (!readNumbers(payload, numbers) ||
          (numbers[1] != static_cast<int>(UnchangedReason::kCountsExceedData) &&
           numbers[1] !=
               static_cast<int>(UnchangedReason::kUnboundedSurface))) {
        break;
      }
      report.leftUnchanged.append(
          {numbers[0], static_cast<UnchangedReason>(numbers[1])});
      return;
    }
    case kFatal:
      fatal = true;
      report.error = payload;
      if (!report.error.empty() && report.error.back() == '\n') {
        report.error.pop_back();
      }
      return;
    case kSummary: {
      std::array<std::int64_t, 2> numbers{};
      if (!readNumbers(payload, numbers)) break;
      summary = true;
      report.entities = numbers[0];
      report.trimmedSurfaces = numbers[1];
      return;
    }
    default:
      break;
  }
  malformed();
}

void ReportDecoder::feedErrorOutput(std::string_view bytes) {
  // The inner min keeps the subtraction from wrapping; once the limit is reached, zero bytes are
  // taken.
  errorOutput.append(bytes.substr(
      0, kMostErrorOutput - std::min(kMostErrorOutput, errorOutput.size())));
}

ScanReport ReportDecoder::finish(bool started, const WorkerEnd& end) {
  const bool exited = end.way == WorkerEnd::Way::kExited;
  const std::uint32_t status = end.code;
  // Leftover bytes mean the worker ended in the middle of a record.
  if (!pending.empty()) malformed();
  if (!errorOutput.empty()) {
    if (errorOutput.back() != '\n') errorOutput += '\n';
    report.addWarningText(errorOutput);
  }
  if (!started) {
    report.result = ScanResult::kError;
    report.error = messages::kCannotStartWorker;
  } else if (!isMalformed && exited && status == 0 && summary) {
    report.result =
        report.repairs.empty() ? ScanResult::kSound : ScanResult::kRepairNeeded;
    // A damage warning outranks both other results, and the first one found is kept.
    for (const std::string_view warning : report.warnings()) {
      if (isDamageWarning(warning)) {
        report.result = ScanResult::kDamaged;
        report.damage = warning;
        break;
      }
    }
  } else if (!isMalformed && exited && status == 1 && fatal) {
    // The error text was already set by the fatal record.
    report.result = ScanResult::kError;
  } else {
    report.result = ScanResult::kError;
    report.error = abnormalEnd(end);
  }
  // The report is moved out, so this may be called only once.
  return std::move(report);
}

}  // namespace surfmend::worker_protocol
