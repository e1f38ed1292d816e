/*
 * Turns failures into C++ exceptions thrown by value, so neither function returns.
 */
#include "platform/sys/exception.h"

void AfxThrowMemoryException() { throw CMemoryException(); }

void AfxThrowOleException(SCODE sc) { throw COleException(sc); }
