/*
 * Drives the report decoder in memory, with no worker process: the tests build a byte stream by
 * hand, feed it, and close it with a made-up process end. A report counts as good only when the
 * stream and the end agree, so the cases vary both. One test checks the fields that complete
 * streams fill in; the other checks that damaged streams and unexpected ends turn into errors.
 */
#include "scan/worker_protocol.h"

#include <string>

#include <gtest/gtest.h>

namespace surfmend::worker_protocol {
namespace {

// The length is counted from the payload, so the framing is right even when the payload is
// nonsense: record('S', "2 0") gives "S3:2 0". Cases that need broken framing spell out their
// bytes instead.
std::string record(char tag, const std::string& payload) {
  return tag + std::to_string(payload.size()) + ":" + payload;
}

const std::string kHelloRecord = record('H', "1");

// Fed one byte at a time, and all at once: records may arrive cut anywhere.
ScanReport decode(const std::string& bytes, bool exited, std::uint32_t status,
                  bool byteByByte) {
  ReportDecoder decoder("a.igs");
  if (byteByByte) {
    // The view points at a loop variable that is gone after the call, so the decoder has to copy
    // whatever it keeps of an unfinished record.
    for (const char c : bytes) decoder.feed({&c, 1});
  } else {
    decoder.feed(bytes);
  }
  return decoder.finish(
      true,
      {exited ? WorkerEnd::Way::kExited : WorkerEnd::Way::kSignalled, status});
}

TEST(WorkerProtocolTest, WellFormedStreamsGiveTheirReport) {
  // The two W payloads are joined with nothing between them, so one line of text may span records.
  // The 2 in "45 2" is the number of kUnboundedSurface.
  const std::string repaired = kHelloRecord + record('W', "Types don't ") +
                               record('W', "match @DE = 3.\n") +
                               record('R', "31 29") + record('U', "45 2") +
                               record('S', "16 3");
  for (const bool byteByByte : {false, true}) {
    const ScanReport report = decode(repaired, true, 0, byteByByte);
    EXPECT_EQ(report.result, ScanResult::kRepairNeeded);
    EXPECT_EQ(report.entities, 16);
    EXPECT_EQ(report.trimmedSurfaces, 3);
    ASSERT_EQ(report.repairs.size(), 1U);
    EXPECT_EQ(report.repairs.toVector()[0].sequence, 31);
    EXPECT_EQ(report.repairs.toVector()[0].formerPointer, 29);
    ASSERT_EQ(report.leftUnchanged.size(), 1U);
    EXPECT_EQ(report.leftUnchanged.toVector()[0].sequence, 45);
    EXPECT_EQ(report.leftUnchanged.toVector()[0].reason,
              UnchangedReason::kUnboundedSurface);
    EXPECT_EQ(report.warningText, "Types don't match @DE = 3.\n");

    // A fatal message needs no summary record, and its closing line end is dropped from the error.
    const ScanReport failed =
        decode(kHelloRecord + record('F', "Error, incomplete DE section\n"),
               true, 1, byteByByte);
    EXPECT_EQ(failed.result, ScanResult::kError);
    EXPECT_EQ(failed.error, "Error, incomplete DE section");
  }
  EXPECT_EQ(decode(kHelloRecord + record('S', "2 0"), true, 0, false).result,
            ScanResult::kSound);
}

TEST(WorkerProtocolTest, AnythingElseIsAnAbnormalEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    bool exited;
    std::uint32_t status;
    const char* error;
  };
  // A valid summary, so that a case ending in it can fail only for what comes before it or for the
  // exit status.
  const std::string summary = record('S', "2 0");
  const char* const exited = "Scan ended abnormally, with status ";
  // "S3:2 " promises three bytes and brings two; forty nines are more than a 64-bit length can
  // hold.
  const Case cases[] = {
      {"nothing at all", "", true, 0, exited},
      {"no hello", summary, true, 0, exited},
      {"another version", record('H', "2") + summary, true, 0, exited},
      {"no summary", kHelloRecord, true, 0, exited},
      {"a record cut short", kHelloRecord + "S3:2 ", true, 0, exited},
      {"an unknown record", kHelloRecord + record('X', "") + summary, true, 0,
       exited},
      {"numbers that are none", kHelloRecord + record('R', "31 x") + summary,
       true, 0, exited},
      {"a record after the summary", kHelloRecord + summary + summary, true, 0,
       exited},
      {"a length that is none", kHelloRecord + "S-1:" + summary, true, 0,
       exited},
      {"neither tag nor length", kHelloRecord + ":" + summary, true, 0, exited},
      {"a length without end", kHelloRecord + "S" + std::string(40, '9'), true,
       0, exited},
      {"status 1 without a message", kHelloRecord, true, 1, exited},
      {"a status of its own", kHelloRecord + summary, true, 3, exited},
      {"a signal", kHelloRecord, false, 9,
       "Scan ended abnormally, by signal 9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanReport report = decode(c.bytes, c.exited, c.status, false);
    EXPECT_EQ(report.result, ScanResult::kError);
    // Only the start is compared, so the status number after `exited` is not checked.
    EXPECT_TRUE(report.error.starts_with(c.error)) << report.error;
  }
  ReportDecoder unstarted("a.igs");
  EXPECT_EQ(unstarted.finish(false, {}).error, "Unable to start a scan.");
  // A wait that failed tells neither a status nor a signal, not "signal 0".
  ReportDecoder untold("a.igs");
  // The stream is complete, so the unknown end alone makes this an error.
  untold.feed(kHelloRecord + summary);
  EXPECT_EQ(untold.finish(true, {}).error,
            "Scan ended abnormally, in a way the system did not tell.");
}

}  // namespace
}  // namespace surfmend::worker_protocol
