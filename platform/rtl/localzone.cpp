/*
 * Sets TZ to the pinned zone file unless TZ is already set.
 */
#include "localzone.h"

#include <cstdlib>
#include <ctime>

void LocalZone::pin()
{
    if (std::getenv("TZ"))
        return;
    setenv("TZ", pinnedValue(), 0);
    tzset();
}
