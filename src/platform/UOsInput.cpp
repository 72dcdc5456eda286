// An input's calls (see OsInput in UPlatform.h): the file calls on its
// handle, the same on every system, so that an input is read as any file is
// and only through what an input may do.
#include "UOsShared.h"
#include "UPlatform.h"

namespace {

OsHandle Of(const OsInput& input) {
  return OsInputAccess::HandleOf(input);
}

}  // namespace

int OsOpenReadOnly(const std::string& name, OsInput* input) {
  OsHandle handle = OsNoHandle;
  const int status = OsOpenReadOnly(name, &handle);
  if (status == OsOk) OsInputAccess::Take(input, handle);
  return status;
}

int OsOpenStandardInput(OsInput* input) {
  OsHandle handle = OsNoHandle;
  const int status = OsOpenStandardInput(&handle);
  if (status == OsOk) OsInputAccess::Take(input, handle);
  return status;
}

int OsRead(const OsInput& input, void* buffer, std::int64_t size, std::int64_t* done) {
  return OsRead(Of(input), buffer, size, done);
}

int OsReadAt(const OsInput& input, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  return OsReadAt(Of(input), offset, buffer, size, done);
}

int OsCanSeek(const OsInput& input, bool* seekable) {
  return OsCanSeek(Of(input), seekable);
}

int OsPlaceOf(const OsInput& input, std::int64_t* offset) {
  return OsPlaceOf(Of(input), offset);
}

int OsMoveTo(const OsInput& input, std::int64_t offset) {
  return OsMoveTo(Of(input), offset);
}

int OsRewind(const OsInput& input) {
  return OsRewind(Of(input));
}

int OsFileSize(const OsInput& input, std::int64_t* size) {
  return OsFileSize(Of(input), size);
}

int OsFileIdentity(const OsInput& input, std::uint64_t* volume, std::uint64_t* index) {
  return OsFileIdentity(Of(input), volume, index);
}

int OsClose(OsInput& input) {
  const OsHandle handle = Of(input);
  OsInputAccess::Take(&input, OsNoHandle);
  return handle == OsNoHandle ? OsOk : OsClose(handle);
}
