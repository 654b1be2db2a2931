// One source of random numbers for the whole process, seeded once.
//
// The C runtime's rand() keeps its state per thread on Windows, and every
// request run is a thread of its own, so each run would draw the same first
// number there. This source is shared by every thread instead.
#ifndef ZAZ_SUPPORT_RANDOM_H_
#define ZAZ_SUPPORT_RANDOM_H_

// A number from 0 to nBound - 1, evenly spread; 0 when nBound is 0.
// Safe to call from any thread.
unsigned RandomBelow(unsigned nBound);

#endif  // ZAZ_SUPPORT_RANDOM_H_
