// The failure family: thrown by value, caught by reference at the dialog dispatch.
// std::bad_alloc counts as CMemoryException wherever failures are reported.
#pragma once

#include "platform/sys/wintypes.h"

class CException {
 public:
  virtual ~CException() = default;

 protected:
  CException() = default;
};

class CMemoryException : public CException {};

class COleException : public CException {
 public:
  explicit COleException(SCODE sc) : m_sc(sc) {}
  SCODE m_sc;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowOleException(SCODE sc);
