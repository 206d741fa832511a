// What differs between the libxml2 versions we build against, in one place.
#pragma once

#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

namespace kavrel {

// The structured error handler's argument: libxml2 2.12 made it const.
#if LIBXML_VERSION >= 21200
using XmlErrorArg = const xmlError*;
#else
using XmlErrorArg = xmlErrorPtr;
#endif

}  // namespace kavrel
