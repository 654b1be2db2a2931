// What the run executor asks of a run: one turn of its work.
#ifndef ZAZ_TRANSPORT_IRUNTURN_H_
#define ZAZ_TRANSPORT_IRUNTURN_H_

class IRunTurn {
 public:
  // Does what the run can do now and returns without waiting for the
  // network; never two at once for one run.
  virtual void OnTurn() = 0;

 protected:
  // No one deletes through this interface, so it has no destructor slot.
  ~IRunTurn() = default;
};

#endif  // ZAZ_TRANSPORT_IRUNTURN_H_
