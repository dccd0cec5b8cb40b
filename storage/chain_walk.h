// The one walk of the record chain: from the DataHeader's firstRecord along
// each RecordHeader's nextRecord. Opening walks it to index the records,
// the structure check to claim their blocks, and the tool to read them;
// each hands the walk a visitor of its own that reads what it needs of a
// record (its key entry, every entry, what the pass over the data area
// knows of it) and says what a fault means to it (an error code, or a
// finding among others).
//
// Before each record the walk checks, each fault told to the visitor and
// ending the walk:
//  - that the budget has a step left (Budget): every step of the walk and of
//    the entry walks the visitor makes comes out of one budget, so that no
//    file makes the walk long;
//  - that fewer than count records came before it (Long), where the chain
//    goes on past its count; a visitor that stops at the count (countFirst)
//    asks before the budget, and the walk ends there without a fault;
//  - that Brent's guard has not seen the chain come back to it (Cycle),
//    for a visitor that guards the chain (guardsCycles);
//  - that a RecordHeader fits inside the area (Outside).
// Then the pass over the whole data area (storage/record_scan.h) is made
// once it pays, for a visitor that takes records from it: a chain that
// jumps about the file reads the area once instead of a page per record.
#pragma once

#include <cstdint>

#include "storage/format.h"
#include "storage/primitives.h"
#include "storage/record_scan.h"

// Brent's cycle detection: a chain that comes back to a position is caught
// within a few times the length of its loop, and nothing is kept but one
// position. It may notice the return a little after the first one; what it
// names was visited before all the same.
struct CycleGuard {
  Position saved = noPosition;
  std::uint32_t power = 1;
  std::uint32_t length = 0;

  bool revisits(Position position) {
    if (position == saved) return true;
    if (++length == power) {
      saved = position;
      power = power < 0x80000000u ? power * 2 : power;
      length = 0;
    }
    return false;
  }
};

enum class ChainFault : std::uint8_t { Budget, Long, Cycle, Outside };

// When the pass over the data area is made: Auto once the chain has jumped
// often enough (ChainJumps), Always before the first record, Never.
enum class ChainPass : std::uint8_t { Auto, Always, Never };

struct ChainRules {
  Position first = noPosition;
  std::uint32_t count = 0;     // the records the DataHeader counts
  std::uint32_t areaSize = 0;  // bytes of the data area
  bool countFirst = false;     // the walk ends at the count, before the budget is asked
  bool guardsCycles = false;
  ChainPass pass = ChainPass::Never;
};

// How the walk ended.
struct ChainEnd {
  std::uint32_t records = 0;  // records the visitor took
  bool faulted = false;       // a fault ended it
  bool stopped = false;       // the visitor ended it
};

// Visitor:
//   void fault(ChainFault fault, Position position, std::uint32_t records);
//   void buildPass(std::uint32_t count);  // makes the pass (only with a pass)
//   std::uint32_t record(Position position, std::uint32_t records, Position& next);
//       reads the record at position (the records-th, from 0): its
//       successor into next; gives how many records it took, 0 to stop
//       the walk, more than one when it followed the chain ahead on its
//       own (through the pass), next then the position after the last.
template <class Visitor>
ChainEnd walkChain(const ChainRules& rules, StepBudget& budget, Visitor& visitor) {
  ChainEnd end;
  CycleGuard guard;
  ChainJumps jumps;
  bool passTried = rules.pass == ChainPass::Never;
  auto fault = [&](ChainFault kind, Position position) {
    visitor.fault(kind, position, end.records);
    end.faulted = true;
    return end;
  };
  for (Position position = rules.first; position != noPosition;) {
    if (rules.countFirst && end.records == rules.count) break;
    if (!budget.take()) return fault(ChainFault::Budget, position);
    if (end.records == rules.count) return fault(ChainFault::Long, position);
    if (rules.guardsCycles && guard.revisits(position)) return fault(ChainFault::Cycle, position);
    if (position > rules.areaSize || rules.areaSize - position < recordHeaderSize)
      return fault(ChainFault::Outside, position);
    if (!passTried &&
        (rules.pass == ChainPass::Always || jumps.passPays(position, end.records, rules.count, rules.areaSize))) {
      passTried = true;
      visitor.buildPass(rules.count);
    }
    Position next = noPosition;
    const std::uint32_t taken = visitor.record(position, end.records, next);
    if (taken == 0) {
      end.stopped = true;
      return end;
    }
    end.records += taken;
    position = next;
  }
  return end;
}
