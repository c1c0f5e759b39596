#include "platform/file_map.h"

// Windows and WebAssembly read their input without a map. On Windows a
// file stays whole while another program maps it: the user could not save
// over an input for as long as a run reads it. WebAssembly's maps are
// copies.
namespace surfmend::platform {

bool FileMap::map(int /*fd*/, std::int64_t /*size*/) { return false; }
void FileMap::unmap() {}
void FileMap::prepare(std::int64_t /*offset*/, std::int64_t /*count*/) const {}
void FileMap::release(std::int64_t /*offset*/, std::int64_t /*count*/) const {}
void onMapFault(void (* /*handler*/)()) {}

}  // namespace surfmend::platform
