// Base error types of the data-access stack, the owning object list, and the keyword and
// name-value lists.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Interfaces.h"
#include "platform/Lists.h"
#include "platform/Methods.h"
#include "platform/Persistent.h"
#include "platform/Secret.h"

namespace kestro {

// An error with a 32-bit code, carried through the whole data-access stack.
class ECRError : public Exception {
  KESTRO_CLASS(ECRError, Exception)
 public:
  ECRError(int32_t errorCode, AnsiString message) : Exception(std::move(message)), error_code_(errorCode) {}
  int32_t ErrorCode() const { return error_code_; }

 private:
  int32_t error_code_;
};

// --- Variant-array errors ---------------------------------------------------------------

// A failed variant-array operation with its COM-style result code (negative: failure).
// Created with an empty message, the text is "Unexpected variant or safe array error: "
// followed by the code as eight upper-case hexadecimal digits.
class ESafeArrayError : public Exception {
  KESTRO_CLASS(ESafeArrayError, Exception)
 public:
  explicit ESafeArrayError(int32_t errorCode, AnsiString message = AnsiString());
  int32_t ErrorCode() const { return error_code_; }

 private:
  int32_t error_code_;
};

KESTRO_EXCEPTION(ESafeArrayCreateError, ESafeArrayError);
KESTRO_EXCEPTION(ESafeArrayBoundsError, ESafeArrayError);
KESTRO_EXCEPTION(ESafeArrayLockedError, ESafeArrayError);

// The code unchanged when it is 0 or above; otherwise SafeArrayError(resultCode).
int32_t SafeArrayCheck(int32_t resultCode);
// Raises by code: 0x8002000B ESafeArrayBoundsError "Variant array bounds error",
// 0x8002000D ESafeArrayLockedError "Variant array locked", any other ESafeArrayError with
// the default text. The code is the error's ErrorCode.
[[noreturn]] void SafeArrayError(int32_t resultCode);

// --- TCRObjectList -----------------------------------------------------------------------------
//
// A TList that owns its objects: an object that leaves the list by Delete, Remove, Clear,
// replacement through SetItem or the list's destruction is destroyed (after it has left the
// list); Extract hands it back alive. Destroying the list destroys the items still in it,
// last index first. (Destructors cannot raise errors in C++, so the removal of an item
// never fails once it has left the list.)
//
// The typed members below take and give TObject pointers; they hide the untyped ones of
// TList so that an object always enters the list as its TObject part.
class TCRObjectList : public TList {
  KESTRO_CLASS(TCRObjectList, TList)
 public:
  TCRObjectList() = default;
  ~TCRObjectList() override;

  TObject* Items(int index) const { return static_cast<TObject*>(TList::Items(index)); }
  void SetItem(int index, TObject* item) { TList::SetItem(index, item); }
  TObject* First() const { return Items(0); }
  TObject* Last() const { return Items(Count() - 1); }
  int Add(TObject* item) { return TList::Add(item); }
  void Insert(int index, TObject* item) { TList::Insert(index, item); }
  int Remove(TObject* item) { return TList::Remove(item); }
  TObject* Extract(TObject* item) { return static_cast<TObject*>(TList::Extract(item)); }
  int IndexOf(const TObject* item) const { return TList::IndexOf(item); }

 protected:
  void Notify(void* item, TListNotification action) override;
};

// --- Asynchronous results and machine kinds (declarations for the I/O layer) -------------------

class TEvent;

class IScAsyncResult : public virtual IInterface {
 public:
  // The object the operation was started with.
  virtual TObject* AsyncState() const = 0;
  virtual bool IsCompleted() const = 0;
  // An event signalled when the operation completes (owned by the result).
  virtual TEvent* AsyncWaitHandle() = 0;
};

// Called with the result of the finished operation.
using AsyncCallback = TMethod<void(IScAsyncResult* result)>;

enum TMachineType {
  mtUnknown,
  mtAM33,
  mtAMD64,
  mtARM,
  mtEBC,
  mtI386,
  mtIA64,
  mtM32R,
  mtMIPS16,
  mtMIPSFPU,
  mtMIPSFPU16,
  mtPOWERPC,
  mtPOWERPCFP,
  mtR4000,
  mtSH3,
  mtSH3DSP,
  mtSH4,
  mtSH5,
  mtTHUMB,
  mtWCEMIPSV2
};

// --- Keyword and name-value lists ------------------------------------------------------------
//
// Both lists compare keys with CompareText (ASCII case folding, unsigned bytes). Find:
// in a sorted list a binary search answering the lowest position among equal keys, or the
// position at which the key would be inserted; in an unsorted list the first equal key, or
// -1. Sorted turns on only through Sort. Index operations outside 0..Count-1 raise
// EListError "List index (<n>) out of bounds". Add on a sorted list raises Exception
// "String \"<key>\" is already in the list" for a key already present and leaves the list
// unchanged.

struct TIntValueItem {
  AnsiString Key;
  int32_t Value;
};

// (text, integer) pairs: the keyword and symbol tables.
class TIntValueStringList : public TObject {
  KESTRO_CLASS(TIntValueStringList, TObject)
 public:
  TIntValueStringList() = default;
  TIntValueStringList(const TIntValueStringList&) = delete;
  TIntValueStringList& operator=(const TIntValueStringList&) = delete;
  ~TIntValueStringList() override = default;

  int Count() const { return static_cast<int>(items_.size()); }
  const AnsiString& Keys(int index) const;
  int32_t Values(int index) const;
  // Changes the integer in place (no change hook).
  void SetValues(int index, int32_t value);
  bool Sorted() const { return sorted_; }

  bool Find(std::string_view key, int& index) const;
  int IndexOf(std::string_view key) const;
  // value is 0 when the key is absent.
  bool TryGetValue(std::string_view key, int32_t& value) const;

  int Add(std::string_view key, int32_t value);
  // No order or duplicate check; 0 <= index <= Count.
  void Insert(int index, std::string_view key, int32_t value);
  void Delete(int index);
  void Clear();
  // Sorts by key, sets Sorted.
  void Sort();
  // Clear, then Add of every pair of source in its order.
  void Assign(const TIntValueStringList& source);

 protected:
  // Runs after every Insert, Delete, Clear and Sort; nothing here.
  virtual void Changed();

 private:
  std::vector<TIntValueItem> items_;
  bool sorted_ = false;
};

struct TStrValueItem {
  AnsiString Key;
  AnsiString Value;
};

// (name, value) text pairs with a change event and an update counter. The change
// notification runs DoChange only while the update counter is 0; BeginUpdate raises the
// counter, EndUpdate lowers it and then attempts the notification.
class TStrValueStringList : public TPersistent {
  KESTRO_CLASS(TStrValueStringList, TPersistent)
 public:
  TStrValueStringList() = default;
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;
  ~TStrValueStringList() override;

  // Into another TStrValueStringList: the target's BeginUpdate, Clear, Add of every pair,
  // EndUpdate (also on failure). Any other target: the assign error.
  void AssignTo(TPersistent* dest) const override;

  int Count() const { return static_cast<int>(items_.size()); }
  const AnsiString& Keys(int index) const;
  const AnsiString& ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, std::string_view value);
  bool Sorted() const { return sorted_; }
  int UpdateCount() const { return update_count_; }

  // The value of the first pair named name; empty when there is none.
  virtual AnsiString Values(std::string_view name) const;
  // Replaces the value of the pair found, or inserts a new pair where Add would.
  virtual void SetValue(std::string_view name, std::string_view value);

  bool Find(std::string_view name, int& index) const;
  int IndexOf(std::string_view name) const;
  // value is empty when the name is absent.
  bool TryGetValue(std::string_view name, AnsiString& value) const;

  int Add(std::string_view name, std::string_view value);
  // CheckName(name, value), then the pair is inserted at index (0 <= index <= Count).
  void InsertItem(int index, std::string_view name, std::string_view value);
  void Delete(int index);
  // Deletes the pair Find reports, if any.
  void Remove(std::string_view name);
  void Clear();
  // Sorts by name, sets Sorted; no change notification.
  void Sort();

  // Lines "name=value": the name is the text before the first '=' and the value the text
  // after it; a line without '=' gives an empty name and an empty value.
  void AddStrings(const TStringList& lines);
  void AddStrings(const TStrValueStringList& other);

  void BeginUpdate();
  void EndUpdate();

  TNotifyEvent OnChange;

 protected:
  // Called before each new pair is inserted; nothing here.
  virtual void CheckName(std::string_view name, std::string_view value);
  // Calls OnChange with the list as sender when it is set.
  virtual void DoChange();

 private:
  void NotifyChange();

  TWipingVector<TStrValueItem> items_;  // wiped as it grows and when it goes
  bool sorted_ = false;
  int32_t update_count_ = 0;
};

}  // namespace kestro

// --- Buffered file stream ---------------------------------------------------------------------

#include "platform/Streams.h"

namespace kestro {

// A file stream that keeps one window of the file in a buffer of a fixed size, so that
// many small reads and writes cost one system call per window. Reads and writes of at
// least the buffer size go straight to the file (after the pending bytes are written).
// A read, or a write, that leaves the window writes out the pending bytes and loads the
// window at the position; a write never leaves a span of the window that was not loaded
// (a write beyond the window's end reloads first), so writing the window out never
// covers file data with stale bytes.
//
// File errors of TFileStream propagate unchanged. A file opened for reading only refuses
// writes at once (not at the later write-out), one opened for writing only loads no
// windows and refuses reads at once, as the plain file stream does. Destroying the
// stream writes out the pending bytes; an error of that last write-out cannot be
// reported, so call Flush first where it matters.
class TBufferedFileStream : public TFileStream {
  KESTRO_CLASS(TBufferedFileStream, TFileStream)
 public:
  // Opens the file as TFileStream does and loads the first window (from position 0).
  // A buffer size below 1 raises EStreamError "Invalid buffer size".
  TBufferedFileStream(const AnsiString& fileName, uint16_t mode, int32_t bufferSize);
  TBufferedFileStream(const AnsiString& fileName, uint16_t mode, uint32_t rights, int32_t bufferSize);
  ~TBufferedFileStream() override;

  // Changing the size writes out the pending bytes first when the window reaches past the
  // new size; the position becomes the new size, as for TFileStream.
  void SetSize(int64_t newSize) override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Seeking inside the window (its end included) keeps it; seeking anywhere else, and
  // every seek from the end, writes out the pending bytes first. A negative position
  // raises the file stream's error.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Writes out the pending bytes and empties the window.
  void Flush();

  int32_t BufferSize() const { return buffer_size_; }

 private:
  void Synchronize(bool reload);

  int64_t position_ = 0;
  int64_t window_start_ = 0;
  int64_t window_end_ = 0;
  TBytes buffer_;
  int32_t buffer_size_;
  bool modified_ = false;
  bool buffering_ = false;
  bool can_read_;
  bool can_write_;
};

}  // namespace kestro
