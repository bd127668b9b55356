// The speed test of a video upload: which upload host takes the video.
//
// While the worker probes, hashes and checks the file, the speed-test thread of the task
// (VUploadData::SpeedTest, video_upload_task.h) sends the file to each upload host of the run
// for about the budget's seconds (a trial, written anew under one trial name per test), takes
// the host libcurl measured fastest, and at once begins the real upload there under a new
// name. The trial files stay on the hosts.
//
//   SpeedTest
//     the remote path is set (an earlier run or test chose the host): no trials
//     otherwise: "Check (N servers) Speed.", the row shows phase 1, then ChooseUploadHost
//     speedTestDone is set; the chosen host, a new name, the remote path; "Select Host: %s."
//     runEvent within 10 ms (else the thread ends): the upload to the chosen host, whose result
//     is only logged ("CheckSpeedFun PutFile Result %d."); the worker continues or repeats it
//
// A stop ends a trial and the upload within about a second (the FTP helper's progress
// callback), also on a host that stays silent, and the test runs no further trial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/core/task_log.h"

namespace transfer {

// The clock of one speed test's trials, the context of their read callback
// (VUploadData::ReadSpeedTestData): a trial's data ends once `budgetSeconds` have passed since
// the previous trial ended (or since the test's first read), so each trial includes the
// connection time of its own.
struct SpeedTrialClock {
  std::int64_t budgetSeconds = 0;
  std::int64_t startSeconds = -1;  // -1 until the test's first read
};

// What the trials chose.
struct SpeedTestChoice {
  int best = -1;           // the index of the chosen host; -1 when no host gave a speed
  double speed = 0;        // its speed, bytes per second
  std::size_t tested = 0;  // trials run
};

// Runs the trials in the hosts' order: an empty host is skipped ("Index %d IP is NULL, Skip
// This One."); `measure` answers a host's speed in bytes per second; 0 or less is no speed
// ("Server:%s\tCheckTime: %I64d\tNo Speed, Skip To Next."), any other is logged with the
// trial's seconds ("Server:%s\tCheckTime: %I64d\tAVG Speed:%f\t") and wins only when strictly
// faster than the best so far (on equal speeds the earlier host stays). The trials end early
// once the whole file would go up at the best speed within 2 × (number of hosts) × budget
// seconds, and on a stop of the calling thread. `log` may be null.
SpeedTestChoice ChooseUploadHost(
    const std::vector<std::wstring>& hosts, std::int64_t fileSize, std::int64_t budgetSeconds,
    const std::function<double(std::size_t index, const std::wstring& host)>& measure,
    core::TaskLog* log);

}  // namespace transfer
