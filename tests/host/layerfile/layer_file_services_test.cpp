// The host library's layered-file codec and footage routines as a module calls them by
// name: writing through a file object, reading a file's header information and layer
// records into the host's records and list, the layer options, and footage of one layer.
#include "composition_engine.h"
#include "general_fixture.h"
#include "layer_file_codec.h"

#include <cstring>
#include <fstream>

namespace {

using standin::Composer;
using standin::layerfile::LayeredImage;
using standin::layerfile::LayerImage;

class LayerFileServicesTest : public GeneralTest {
 protected:
  // A file object on `name` of the host's disk, open in `mode`.
  File OpenFile(const std::string& name, int32_t mode) {
    FileLocation location;
    // The path becomes a host file location, from which FILE_New makes a file object.
    EXPECT_TRUE(standin::GeneralFiles::WriteLocation(files().PathOf(name), &location));
    File file = nullptr;
    EXPECT_EQ(FILE_New(&location, 0, &file), 0);
    if (mode == kFileWrite) {
      // A file to be written is created, with type 'QVRM', before it is opened.
      EXPECT_EQ(FILE_Create(0, FourCharCode('Q', 'V', 'R', 'M'), 0, file), 0);
    }
    EXPECT_EQ(FILE_Open(mode, file), 0);
    return file;
  }
  void CloseFile(File file) {
    // The file object is closed first, then disposed.
    EXPECT_EQ(FILE_Close(file), 0);
    EXPECT_EQ(FILE_Dispose(file), 0);
  }
};

// The top layer is 2 by 2 at top 1, left 2: opaque, red 0 to 3, green 7, blue 9, hidden and
// clipped. The layer count is stored as −2.
LayeredImage TwoLayers() {
  LayeredImage image;
  image.width = 5;
  image.height = 4;
  LayerImage bottom;
  bottom.right = 5;
  bottom.bottom = 4;
  bottom.name = "Bottom";
  bottom.argb.assign(5 * 4 * 4, 200);
  LayerImage top;
  top.top = 1;
  top.left = 2;
  top.bottom = 3;
  top.right = 4;
  top.blendKey = FourCharCode('s', 'c', 'r', 'n');
  top.opacity = 128;
  top.clipping = 1;
  top.flags = standin::layerfile::kLayerFlagHidden;
  top.name = "Top";
  for (int i = 0; i < 4; ++i) top.argb.insert(top.argb.end(), {255, static_cast<uint8_t>(i), 7, 9});
  image.layers = {bottom, top};
  image.storedLayerCount = -2;
  image.merged.assign(5 * 4 * 4, 60);
  return image;
}

TEST_F(LayerFileServicesTest, HeaderInformationAndLayerRecordsForTheImport) {
  std::vector<uint8_t> bytes = standin::layerfile::Encode(TwoLayers());
  // The encoded file goes to disk so the host reads it through a file object.
  std::ofstream(files().PathOf("two.rmd"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  bytes.size());
  File file = OpenFile("two.rmd", kFileRead);
  LayerFileInfo info;
  // Fills the record with 0xAB so that any field the read leaves unset shows.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(D_RM3_ReadHeader(file, &info), 0);
  CloseFile(file);
  int32_t width = info.width, height = info.height;
  int16_t count = info.layerCount;
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 4);
  EXPECT_EQ(count, -2) << "the count as stored";
  LayerRecord record;
  // Index 1 is the second record, the top layer; index 2 lies past the end.
  ASSERT_EQ(LIST_GetItem(info.layers, 1, &record), 0);
  int32_t rect[4] = {record.top, record.left, record.bottom, record.right};
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>({1, 2, 3, 4}));
  BlendKey key = record.key;
  EXPECT_EQ(key, static_cast<BlendKey>(FourCharCode('s', 'c', 'r', 'n')));
  EXPECT_EQ(record.opacity, 128);
  EXPECT_EQ(record.clipping, 1);
  EXPECT_EQ(record.flags, kLayerHidden);
  EXPECT_STREQ(record.name, "Top");
  EXPECT_EQ(LIST_GetItem(info.layers, 2, &record), standin::kHostBadParameter) << "two records only";

  // The options of one layer: the information in the file's byte order from byte 18,
  // the layer's index big-endian at byte 14; a sequence spec and footage of that layer.
  Handle options = nullptr;
  ASSERT_EQ(D_RM3p_NewOptionsInfo(333, &options), 0);
  LayerOptions* block = reinterpret_cast<LayerOptions*>(*options);
  // The block takes the information in the file's byte order, so the width 5 reads as its
  // byte-swapped value.
  std::memcpy(&block->info, &info, sizeof info);
  D_RM3p_SwapFileInfo(&block->info);
  int32_t swappedWidth = block->info.width;
  EXPECT_EQ(swappedWidth, U_LongSwap(5));
  block->layerIndex = U_LongSwap(1);
  FileLocation location;
  ASSERT_TRUE(standin::GeneralFiles::WriteLocation(files().PathOf("two.rmd"), &location));
  SeqSpec spec = nullptr;
  // The spec is built from the location and the options block. Footage made from it holds only the
  // chosen layer.
  ASSERT_EQ(PIN_NewSeqSpecFromFileOptions(&location, 0, options, &spec), 0);
  NewFootageCommand footage = {};
  footage.spec = spec;
  ASSERT_EQ(BEE_DoCommand(CommandNewFootage, &footage), 0);
  // The top layer is 4 − 2 = 2 wide, and its pixels are the ones that were encoded.
  EXPECT_EQ(Composer::Get().ItemWidth(footage.item), 2);
  EXPECT_EQ(*Composer::Get().FootagePixels(footage.item), TwoLayers().layers[1].argb);
  DisposeHandle(options);

  // Disposing empties the list field and leaves no list alive.
  ASSERT_EQ(D_RM3_DisposeFileInfo(&info), 0);
  HostList disposed = info.layers;
  EXPECT_EQ(disposed, nullptr);
  EXPECT_EQ(general().LiveLists(), 0);
}

TEST_F(LayerFileServicesTest, DamagedFilesAndWritesThroughFileObjects) {
  std::vector<uint8_t> bytes = standin::layerfile::Encode(TwoLayers());
  // Dropping 3 bytes from the end of the merged image makes the file damaged.
  bytes.resize(bytes.size() - 3);
  std::ofstream(files().PathOf("cut.rmd"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  bytes.size());
  File file = OpenFile("cut.rmd", kFileRead);
  LayerFileInfo info = {};
  EXPECT_EQ(D_RM3_ReadHeader(file, &info), standin::layerfile::kLayerFileDamaged);
  HostList none = info.layers;
  EXPECT_EQ(none, nullptr) << "no list for a damaged file";
  CloseFile(file);
  EXPECT_EQ(general().LiveLists(), 0);

  // Writing: the codec writes at the file object's position, and its lengths come back.
  file = OpenFile("new.rmd", kFileWrite);
  ASSERT_EQ(D_RM3p_WriteHeader(file, 3, 2, 32), 0);
  // With no layers, the section length is 6 (the 2-byte count plus the 4-byte length field) and
  // the layer information length is 2.
  ASSERT_EQ(D_RM3_BeginLayerWrites(file, 0, 0x40404040), 0);
  ASSERT_EQ(D_RM3_EndLayerWrites(file, 6, 2), 0);
  // Edges are given as top, left, bottom, right: two rows of three pixels.
  Rect whole = {0, 0, 2, 3};
  WorldHandle image = nullptr;
  ASSERT_EQ(BM_NewWorld(0, 8, &whole, 32, 0, 0, &image), 0);
  ASSERT_EQ(BM_LoadLockPixels(0, image, 0, 0), 0);
  std::memset(BMp_GetPixBaseAddr(image), 77, 3 * 4);
  // The second row starts one row-bytes stride after the first.
  std::memset(BMp_GetPixBaseAddr(image) + Composer::Get().WorldRowBytes(image), 78, 3 * 4);
  int32_t length = 2;
  ASSERT_EQ(D_RM3p_WriteFlatImageChunk(file, image, 32, &length), 0);
  // The length started at 2 and grows by the 2-byte code plus 4 channels of 6 pixels, giving 28.
  EXPECT_EQ(length, 2 + 2 + 4 * 6);
  EXPECT_EQ(D_RM3_AppendLayerImage(file, image, 37, &length, nullptr), standin::layerfile::kLayerFileBadParameter);
  ASSERT_EQ(BM_UnlockPixels(image), 0);
  ASSERT_EQ(BM_DisposeWorld(image), 0);
  CloseFile(file);
  LayeredImage back;
  std::vector<uint8_t> written = ReadFileBytes(files().PathOf("new.rmd"));
  ASSERT_EQ(standin::layerfile::Decode(written.data(), written.size(), &back), 0);
  EXPECT_TRUE(back.layers.empty());
  // merged[12] is the first pixel of the second row.
  EXPECT_EQ(back.merged[0], 77);
  EXPECT_EQ(back.merged[3 * 4], 78);
}

}  // namespace
