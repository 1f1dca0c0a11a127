// The host library's layered-file codec (D_RM3_, D_RM3p_) on the stand-in's codec:
// writing through an open file object at its position, reading a file's header
// information and layer records into the host's records and list.
#include "host_library.h"

#include "general_files.h"
#include "general_host.h"
#include "host_state.h"
#include "layer_file_codec.h"
#include "platform_state.h"
#include "composition_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using standin::Composer;
using standin::GeneralFiles;
using standin::GeneralHost;
using standin::Host;
namespace layerfile = standin::layerfile;

// ReadHeader copies the codec's records byte for byte into the host's. The sizes must match, and
// the list word must sit at the same offset, so that assigning info->layers after the copy
// overwrites the right bytes.
static_assert(sizeof(layerfile::FileInfo) == sizeof(LayerFileInfo), "the codec fills the host's LayerFileInfo");
static_assert(offsetof(layerfile::FileInfo, layers) == offsetof(LayerFileInfo, layers), "and its list");
static_assert(sizeof(layerfile::LayerEntry) == sizeof(LayerRecord), "and the host's LayerRecords");

// The only options kind D_RM3p_NewOptionsInfo accepts.
constexpr int32_t kOptionsKind = 333;

// The open file object's descriptor, written and moved at its current position.
class FileSink : public layerfile::Sink {
 public:
  // Writes go straight to the file object's descriptor, so the codec's output lands at, and
  // advances, the same position that FILE_InqPos and FILE_SetPos report and move.
  explicit FileSink(int fd) : fd_(fd) {}
  int32_t Write(const void* bytes, int32_t count) override {
    const char* at = static_cast<const char*>(bytes);
    // Partial writes continue from where they stopped, and a count of 0 writes nothing. A zero or
    // negative return fails, possibly after part of the data was written.
    while (count > 0) {
      ssize_t written = write(fd_, at, count);
      if (written <= 0) return standin::kGeneralIoError;
      at += written;
      count -= static_cast<int32_t>(written);
    }
    return 0;
  }
  int32_t Tell(int32_t* position) override {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    // Positions beyond INT32_MAX cannot be reported as 32-bit values and fail instead.
    if (at < 0 || at > INT32_MAX) return standin::kGeneralIoError;
    *position = static_cast<int32_t>(at);
    return 0;
  }
  int32_t Seek(int32_t position) override {
    // The seek is absolute and succeeds only when the descriptor lands exactly at the requested
    // position, so a negative position fails.
    return lseek(fd_, position, SEEK_SET) == position ? 0 : standin::kGeneralIoError;
  }

 private:
  int fd_;
};

// The descriptor of an open file object; -1 (a misuse) when there is none.
int Descriptor(File file, const char* service) {
  // An unknown object gives -1 without a misuse report here. A known object with no open stream,
  // or no descriptor, is reported as a misuse.
  OpaqueHostFile* found = GeneralFiles::Get().Find(file, service);
  if (found == nullptr) return -1;
  int fd = found->open != nullptr ? standin::Platform::Get().Descriptor(found->open) : -1;
  if (fd < 0) Host::Get().Misuse(std::string(service) + " of a file that is not open");
  return fd;
}

// An image's pixels for the writer; false (a misuse) for an image the engine does not know.
bool Rows(WorldHandle image, const char* service, layerfile::PixelRows* rows) {
  // The rows describe the engine's own pixel storage, so the writer reads the image in place
  // during the call rather than through a copy.
  Composer& engine = Composer::Get();
  if (!engine.IsWorld(image)) {
    Host::Get().Misuse(std::string(service) + " of an unknown image");
    return false;
  }
  *rows = layerfile::PixelRows{engine.WorldPixels(image), engine.WorldWidth(image), engine.WorldHeight(image),
                               engine.WorldRowBytes(image)};
  return true;
}

// Enters a codec call on an open file: its fault, or a bad-parameter code when the file
// is not open; *fd the descriptor.
int32_t EnterOnFile(const char* service, const std::string& detail, File file, int* fd) {
  // A planned fault returns before the file is checked. An unknown or closed file gives
  // kHostBadParameter here, where the FILE_ services give kGeneralNotOpen.
  int32_t fault = GeneralHost::Get().Enter(service, detail);
  if (fault != 0) return fault;
  *fd = Descriptor(file, service);
  return *fd < 0 ? standin::kHostBadParameter : 0;
}

}  // namespace

int32_t KMX_CALL D_RM3p_WriteHeader(File file, int32_t width, int32_t height, int32_t depth) {
  // Every writer below builds a fresh sink on the current descriptor and writes at the file's
  // current position, so the file's layout follows the order of the calls.
  int fd = -1;
  int32_t result = EnterOnFile("D_RM3p_WriteHeader",
                               std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(depth), file,
                               &fd);
  if (result != 0) return result;
  FileSink sink(fd);
  return layerfile::WriteHeader(sink, width, height, depth);
}

int32_t KMX_CALL D_RM3_BeginLayerWrites(File file, int32_t layers, int32_t fill) {
  int fd = -1;
  int32_t result =
      EnterOnFile("D_RM3_BeginLayerWrites", std::to_string(layers) + " " + std::to_string(fill), file, &fd);
  if (result != 0) return result;
  FileSink sink(fd);
  // fill is passed on as its raw bits, so -1 becomes 0xFFFFFFFF.
  return layerfile::BeginLayerWrites(sink, layers, static_cast<uint32_t>(fill));
}

int32_t KMX_CALL D_RM3_AppendLayerHeader(File file, int32_t width, int32_t height, BlendKey key, uint8_t opacity,
                                         uint8_t visible, const char* name, int32_t* headerBytes) {
  int fd = -1;
  // A null name is logged as "NULL" but passed to the codec unchanged.
  int32_t result = EnterOnFile("D_RM3_AppendLayerHeader",
                               standin::FourCharText(static_cast<uint32_t>(key)) + " " + std::to_string(opacity) + " " +
                                   std::to_string(visible) + " " + (name != nullptr ? name : "NULL"),
                               file, &fd);
  if (result != 0) return result;
  FileSink sink(fd);
  return layerfile::AppendLayerHeader(sink, width, height, static_cast<uint32_t>(key), opacity, visible, name,
                                      headerBytes);
}

int32_t KMX_CALL D_RM3_AppendLayerImage(File file, WorldHandle image, int32_t kind, int32_t* layerInfoLength,
                                        int32_t* lengths) {
  int fd = -1;
  int32_t result = EnterOnFile("D_RM3_AppendLayerImage", std::to_string(kind), file, &fd);
  if (result != 0) return result;
  layerfile::PixelRows rows;
  // The image is checked only after the file, so a closed file is reported first.
  if (!Rows(image, "D_RM3_AppendLayerImage", &rows)) return standin::kHostBadParameter;
  FileSink sink(fd);
  return layerfile::AppendLayerImage(sink, rows, kind, layerInfoLength, lengths);
}

int32_t KMX_CALL D_RM3_EndLayerWrites(File file, int32_t sectionLength, int32_t layerInfoLength) {
  int fd = -1;
  int32_t result = EnterOnFile("D_RM3_EndLayerWrites",
                               std::to_string(sectionLength) + " " + std::to_string(layerInfoLength), file, &fd);
  if (result != 0) return result;
  FileSink sink(fd);
  return layerfile::EndLayerWrites(sink, sectionLength, layerInfoLength);
}

int32_t KMX_CALL D_RM3p_WriteFlatImageChunk(File file, WorldHandle image, int32_t depth, int32_t* layerInfoLength) {
  int fd = -1;
  int32_t result = EnterOnFile("D_RM3p_WriteFlatImageChunk", std::to_string(depth), file, &fd);
  if (result != 0) return result;
  layerfile::PixelRows rows;
  if (!Rows(image, "D_RM3p_WriteFlatImageChunk", &rows)) return standin::kHostBadParameter;
  FileSink sink(fd);
  return layerfile::WriteFlatImage(sink, rows, depth, layerInfoLength);
}

// Reads the whole open file (from its start; the position is kept) and fills `info`
// with its header information and a new list of its layer records.
int32_t KMX_CALL D_RM3_ReadHeader(File file, LayerFileInfo* info) {
  int fd = -1;
  int32_t result = EnterOnFile("D_RM3_ReadHeader", std::string(), file, &fd);
  if (result != 0) return result;
  // pread reads by absolute offset and never moves the descriptor. A file larger than INT32_MAX is
  // refused before any memory is allocated.
  struct stat about;
  if (fstat(fd, &about) != 0) return standin::kGeneralIoError;
  if (about.st_size > INT32_MAX) return layerfile::kLayerFileTooLarge;
  std::vector<uint8_t> bytes(static_cast<size_t>(about.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // A zero return before the whole size arrives is treated as an I/O error, as is a negative
    // one.
    if (got <= 0) return standin::kGeneralIoError;
    done += static_cast<size_t>(got);
  }
  layerfile::ParsedFile parsed;
  result = layerfile::ReadLayeredFile(bytes.data(), bytes.size(), &parsed);
  if (result != 0) return result;
  // When an edit hook is installed, it may change the parsed records in place before they are
  // copied, so its changes appear in the list the caller receives.
  if (GeneralHost::Get().editReadRecords) {
    static_assert(sizeof(layerfile::LayerEntry) == sizeof(LayerRecord), "the list holds the host's records");
    GeneralHost::Get().editReadRecords(reinterpret_cast<LayerRecord*>(parsed.layers.data()),
                                       static_cast<int32_t>(parsed.layers.size()));
  }
  // The list's item size is the host record's, and each parsed entry is appended as raw bytes in
  // the order the codec parsed them.
  HostList list = GeneralHost::Get().NewList(sizeof(LayerRecord));
  OpaqueHostList* items = GeneralHost::Get().FindList(list, "D_RM3_ReadHeader");
  for (const layerfile::LayerEntry& entry : parsed.layers) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
    items->bytes.insert(items->bytes.end(), bytes, bytes + sizeof entry);
  }
  // The whole record is copied, its list word included, and that word is then replaced by the new
  // list. Pairing with D_RM3_DisposeFileInfo releases the list.
  std::memcpy(info, &parsed.info, sizeof *info);
  info->layers = list;
  return 0;
}

int32_t KMX_CALL D_RM3_DisposeFileInfo(LayerFileInfo* info) {
  int32_t fault = GeneralHost::Get().Enter("D_RM3_DisposeFileInfo");
  if (fault != 0) return fault;
  // A null record, or one whose list the host does not know, is reported as a misuse. The field is
  // cleared after disposal so the record no longer refers to the released list.
  if (info == nullptr || !GeneralHost::Get().DisposeList(info->layers)) {
    Host::Get().Misuse("D_RM3_DisposeFileInfo of information that holds no list");
    return standin::kHostBadParameter;
  }
  info->layers = nullptr;
  return 0;
}

int32_t KMX_CALL D_RM3p_NewOptionsInfo(int32_t kind, Handle* options) {
  int32_t fault = GeneralHost::Get().Enter("D_RM3p_NewOptionsInfo", std::to_string(kind));
  if (fault != 0) return fault;
  if (kind != kOptionsKind || options == nullptr) {
    Host::Get().Misuse("D_RM3p_NewOptionsInfo of kind " + std::to_string(kind));
    return standin::kHostBadParameter;
  }
  *options = Host::Get().handles.Allocate(sizeof(LayerOptions));
  if (*options == nullptr) return standin::kEngineNoMemory;
  std::memset(**options, 0, sizeof(LayerOptions));
  return 0;
}

// Header information to the file's byte order (big-endian) and back: every number of
// the record; the list reference stays as it is.
void KMX_CALL D_RM3p_SwapFileInfo(LayerFileInfo* info) {
  // The planned fault is ignored. The fields are swapped in a local copy of the packed layout and
  // copied back, so reserved bytes and the list word keep their values. Width 640 (0x00000280)
  // becomes 0x80020000, and a second call restores every field.
  GeneralHost::Get().Enter("D_RM3p_SwapFileInfo");
  layerfile::FileInfo fields;
  std::memcpy(&fields, info, sizeof fields);
  auto swap32 = [](int32_t value) { return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value))); };
  auto swap16 = [](int16_t value) { return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value))); };
  // The signature is unsigned, so it is swapped without the signed round trip the lambdas make.
  fields.signature = __builtin_bswap32(fields.signature);
  fields.version = swap16(fields.version);
  fields.channels = swap16(fields.channels);
  fields.height = swap32(fields.height);
  fields.width = swap32(fields.width);
  fields.depth = swap16(fields.depth);
  fields.mode = swap16(fields.mode);
  fields.layerInfoLength = swap32(fields.layerInfoLength);
  fields.layerCount = swap16(fields.layerCount);
  fields.mergedOffset = swap32(fields.mergedOffset);
  fields.mergedLength = swap32(fields.mergedLength);
  fields.fileSize = swap32(fields.fileSize);
  std::memcpy(info, &fields, sizeof fields);
}
