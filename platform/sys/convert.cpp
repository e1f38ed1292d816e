/*
 * Turns the calling thread's last-error value into a thrown exception, so nothing that could
 * change that value may run before it.
 */
#include "platform/sys/convert.h"

#include "platform/sys/exception.h"
#include "platform/sys/lasterror.h"

void AfxThrowConversionFailure(AfxOverflowIs overflow) {
  const DWORD error = GetLastError();
  if (error == ERROR_ARITHMETIC_OVERFLOW) {
    if (overflow == AfxOverflowIs::OutOfMemory) AfxThrowMemoryException();
    AfxThrowOleException(E_FAIL);
  }
  if (error == ERROR_OUTOFMEMORY) AfxThrowMemoryException();
  AfxThrowOleException(HRESULT_FROM_WIN32(error));
}
