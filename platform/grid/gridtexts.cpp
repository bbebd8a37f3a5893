/*
 * Returns the translated grid text for a key through the localizer when its header exists at build
 * time; otherwise returns the UTF-8 default unchanged.
 */
#include "gridtexts.h"

#if __has_include("platform/ui/localizer.h")
#include "platform/ui/localizer.h"
#define GRID_HAS_LOCALIZER 1
#endif

namespace GridTexts {

QString text(const char *key, const char *defaultText)
{
#ifdef GRID_HAS_LOCALIZER
    return Localizer::instance().translate(QString::fromLatin1(key), QString::fromUtf8(defaultText));
#else
    Q_UNUSED(key);
    return QString::fromUtf8(defaultText);
#endif
}

} // namespace GridTexts
