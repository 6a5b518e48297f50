// Faults of the loaded client library for the length of a test: one entry of a TGDS's table
// swapped for a stand-in that passes the calls on to the real entry, except the chosen
// ones, which fail the way the client fails (the status vector written, its error code
// answered) or raise as the missing-entry stub does.
//
//   ScopedClientFault<&TGDS::isc_dsql_fetch> fault(gds, 3, ClientError(isc_net_read_err));
//       the third fetch fails with "error reading data from the connection";
//   ScopedClientFault<&TGDS::isc_open_blob2> counter(gds);
//       never fails: counts the calls (Calls()).
//
// The entry is restored in the destructor. Faults of one entry may be nested: each sees
// every call (the latest first), and the first that chooses a call fails it.
#pragma once

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "FbTestEnv.h"
#include "firebird/IBCCall.h"
#include "platform/Exceptions.h"

namespace kestro::fbtest {

// A status vector of one client error: isc_arg_gds, the code, then optional string
// arguments (pointers to texts that outlive the call) and isc_arg_end.
inline std::vector<ISC_STATUS> ClientError(ISC_STATUS code, std::initializer_list<const char*> strings = {}) {
  std::vector<ISC_STATUS> vector = {isc_arg_gds, code};
  for (const char* s : strings) {
    vector.push_back(isc_arg_string);
    vector.push_back(reinterpret_cast<ISC_STATUS>(s));
  }
  vector.push_back(isc_arg_end);
  return vector;
}

// What a chosen call does.
enum class TFaultKind {
  Fail,   // writes the status vector and answers its code
  Raise,  // raises Exception("stand-in entry raised"), as a missing entry's stub raises
};

inline constexpr char kStandInRaised[] = "stand-in entry raised";

template <auto Member, class Entry = std::remove_reference_t<decltype(std::declval<TGDS&>().*Member)>>
class ScopedClientFault;

template <auto Member, class R, class... A>
class ScopedClientFault<Member, R (*)(A...)> {
 public:
  using TObserver = std::function<void(A...)>;

  // The calls from the nth (counted from 1) on, `count` of them (0: all that follow), fail
  // with the status vector. nth 0: no call fails.
  ScopedClientFault(TGDS* gds, int nth, std::vector<ISC_STATUS> status, int count = 1)
      : nth_(nth), count_(count), kind_(TFaultKind::Fail), status_(std::move(status)) {
    Install(gds);
  }
  // The nth call raises.
  ScopedClientFault(TGDS* gds, int nth, TFaultKind kind) : nth_(nth), kind_(kind) { Install(gds); }
  // No call fails; the calls are counted.
  explicit ScopedClientFault(TGDS* gds = RealClient()) : nth_(0) { Install(gds); }
  ~ScopedClientFault() {
    active_.erase(std::find(active_.begin(), active_.end(), this));
    if (active_.empty()) gds_->*Member = real_;
  }
  ScopedClientFault(const ScopedClientFault&) = delete;
  ScopedClientFault& operator=(const ScopedClientFault&) = delete;

  // Called with the arguments of every call, before the call is passed on or fails.
  void Observe(TObserver observer) { observer_ = std::move(observer); }

  int Calls() const { return calls_; }
  int Failures() const { return failures_; }
  // The calls that the real entry answered with 0 (for entries that answer a status).
  int Successes() const { return successes_; }
  // The real entry, for a test that calls it itself.
  R (*Real() const)(A...) { return real_; }

 private:
  static constexpr bool kHasStatus =
      sizeof...(A) > 0 && std::is_same_v<std::tuple_element_t<0, std::tuple<A..., void>>, ISC_STATUS*> &&
      std::is_convertible_v<ISC_STATUS, R>;

  void Install(TGDS* gds) {
    if (active_.empty()) {
      gds_ = gds;
      real_ = gds->*Member;
      gds->*Member = &StandIn;
    }
    // One library at a time per entry.
    if (gds != gds_) throw Exception("ScopedClientFault: a second library for the same entry");
    active_.push_back(this);
  }

  bool Chosen(int call) const { return nth_ > 0 && call >= nth_ && (count_ == 0 || call < nth_ + count_); }

  // Every fault of the entry sees the call, the latest first; the first that chooses it
  // fails it, else the real entry answers.
  static R StandIn(A... args) {
    std::vector<ScopedClientFault*> seen;
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
      ScopedClientFault* fault = *it;
      seen.push_back(fault);
      const int call = ++fault->calls_;
      if (fault->observer_) fault->observer_(args...);
      if (!fault->Chosen(call)) continue;
      ++fault->failures_;
      if (fault->kind_ == TFaultKind::Raise) throw Exception(kStandInRaised);
      if constexpr (kHasStatus) {
        ISC_STATUS* vector = std::get<0>(std::forward_as_tuple(args...));
        std::fill(vector, vector + ISC_STATUS_LENGTH, ISC_STATUS{0});
        const size_t n = std::min<size_t>(fault->status_.size(), ISC_STATUS_LENGTH);
        std::copy(fault->status_.begin(), fault->status_.begin() + static_cast<std::ptrdiff_t>(n), vector);
        return static_cast<R>(fault->status_.size() > 1 ? fault->status_[1] : 1);
      } else {
        // An entry without a status vector can only raise.
        throw Exception(kStandInRaised);
      }
    }
    if constexpr (std::is_void_v<R>) {
      real_(args...);
    } else {
      R result = real_(args...);
      if constexpr (kHasStatus) {
        if (result == 0)
          for (ScopedClientFault* fault : seen) ++fault->successes_;
      }
      return result;
    }
  }

  int nth_;
  int count_ = 1;
  TFaultKind kind_ = TFaultKind::Fail;
  std::vector<ISC_STATUS> status_;
  int calls_ = 0;
  int failures_ = 0;
  int successes_ = 0;
  TObserver observer_;

  static inline TGDS* gds_ = nullptr;
  static inline R (*real_)(A...) = nullptr;
  static inline std::vector<ScopedClientFault*> active_;
};

}  // namespace kestro::fbtest
