#pragma once

#include <QString>

// Memory figures of a running process from /proc/<pid>/status, in KiB (-1 when unknown).
namespace ProcMemory {
// field: "VmRSS" (resident now) or "VmHWM" (peak resident); pid "self" for this process.
qint64 kib(const QString &pid, const char *field);
inline qint64 kib(qint64 pid, const char *field) { return kib(QString::number(pid), field); }
// Starts this process's peak (VmHWM) again from its present size.
void resetOwnPeak();
} // namespace ProcMemory
