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
// The entry is restored in the destructor. One fault per entry at a time.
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
      : gds_(gds) {
    Install(nth, count, TFaultKind::Fail, std::move(status));
  }
  // The nth call raises.
  ScopedClientFault(TGDS* gds, int nth, TFaultKind kind) : gds_(gds) { Install(nth, 1, kind, {}); }
  // No call fails; the calls are counted.
  explicit ScopedClientFault(TGDS* gds = RealClient()) : gds_(gds) { Install(0, 0, TFaultKind::Fail, {}); }
  ~ScopedClientFault() {
    gds_->*Member = real_;
    observer_ = nullptr;
  }
  ScopedClientFault(const ScopedClientFault&) = delete;
  ScopedClientFault& operator=(const ScopedClientFault&) = delete;

  // Called with the arguments of every call, before the call is passed on or fails.
  void Observe(TObserver observer) { observer_ = std::move(observer); }

  int Calls() const { return calls_; }
  int Failures() const { return failures_; }
  // The real entry, for a test that calls it itself.
  R (*Real() const)(A...) { return real_; }

 private:
  void Install(int nth, int count, TFaultKind kind, std::vector<ISC_STATUS> status) {
    real_ = gds_->*Member;
    nth_ = nth;
    count_ = count;
    kind_ = kind;
    status_ = std::move(status);
    calls_ = failures_ = 0;
    observer_ = nullptr;
    gds_->*Member = &StandIn;
  }

  static bool Chosen(int call) { return nth_ > 0 && call >= nth_ && (count_ == 0 || call < nth_ + count_); }

  static R StandIn(A... args) {
    const int call = ++calls_;
    if (observer_) observer_(args...);
    if (!Chosen(call)) return real_(args...);
    ++failures_;
    if (kind_ == TFaultKind::Raise) throw Exception(kStandInRaised);
    if constexpr (sizeof...(A) > 0 && std::is_same_v<std::tuple_element_t<0, std::tuple<A...>>, ISC_STATUS*> &&
                  std::is_convertible_v<ISC_STATUS, R>) {
      ISC_STATUS* vector = std::get<0>(std::forward_as_tuple(args...));
      std::fill(vector, vector + ISC_STATUS_LENGTH, ISC_STATUS{0});
      std::copy(status_.begin(), status_.begin() + std::min<std::ptrdiff_t>(status_.size(), ISC_STATUS_LENGTH),
                vector);
      return static_cast<R>(status_.size() > 1 ? status_[1] : 1);
    } else {
      // An entry without a status vector can only raise.
      throw Exception(kStandInRaised);
    }
  }

  TGDS* gds_;
  static inline R (*real_)(A...) = nullptr;
  static inline int nth_ = 0;
  static inline int count_ = 1;
  static inline TFaultKind kind_ = TFaultKind::Fail;
  static inline std::vector<ISC_STATUS> status_;
  static inline int calls_ = 0;
  static inline int failures_ = 0;
  static inline TObserver observer_;
};

}  // namespace kestro::fbtest
