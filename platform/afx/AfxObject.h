// CObject, the root of the layer's class tree, and CCmdTarget.
//
// Objects are not copyable, as in MFC; there is no serialisation and no
// run-time class information.
#ifndef ZAZ_AFX_AFXOBJECT_H_
#define ZAZ_AFX_AFXOBJECT_H_

#include "AfxDefs.h"

class CObject {
 public:
  virtual ~CObject() = default;

  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

 protected:
  CObject() = default;
};

// Base of the thread and application objects; routes no commands.
class CCmdTarget : public CObject {
 public:
  CCmdTarget() = default;
};

#endif  // ZAZ_AFX_AFXOBJECT_H_
