#pragma once

#include <QString>

// Memory figures of a running process from /proc/<pid>/status, in KiB (-1 when unknown).
namespace ProcMemory {
// field: "VmRSS" (resident now) or "VmHWM" (peak resident); pid "self" for this process.
qint64 kib(const QString &pid, const char *field);
inline qint64 kib(qint64 pid, const char *field) { return kib(QString::number(pid), field); }
// Starts this process's peak (VmHWM) again from its present size, once the allocator gave
// back the free memory it held.
void resetOwnPeak();

// AddressSanitizer's allocator keeps freed blocks in quarantine and adds shadow memory, so a
// process's size then tells nothing about the program's own use: memory bounds skip themselves.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
#else
inline constexpr bool underSanitizer = false;
#endif
inline constexpr const char *sanitizerReason
    = "AddressSanitizer's allocator would be measured, not the program's memory";
} // namespace ProcMemory
