// The host's numbered editing commands (BEE_DoCommand). Each checks its record first
// and then makes its change whole, so a failed command changes nothing. Inside an undo
// group a command marks the group as holding an edit; outside one it is an undo step
// of its own.
#include "composition_engine.h"
#include "engine_state.h"

#include "general_host.h"
#include "host_state.h"
#include "layer_file_codec.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace standin {
namespace {

// Each command's record must give exactly this size; any other size is refused as misuse before
// the data is read.
constexpr int32_t kTransferModeDataSize = 16;
constexpr int32_t kRenameLayerDataSize = 36;

// Stops at the first NUL or after `size` bytes, whichever comes first, so a field filled without a
// terminator is cut at its end; "abcdef" with size 4 gives "abcd".
std::string BoundedText(const char* text, size_t size) {
  size_t length = 0;
  while (length < size && text[length] != 0) ++length;
  return std::string(text, length);
}

// Keeps the text after the last '/', or the whole path when there is none; "shots/a.psd" gives
// "a.psd".
std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The label of the undo step a command makes; an unnamed command gives an empty label.
const char* CommandName(int32_t command) {
  switch (command) {
    case CommandNewComp: return "New Composition";
    case CommandAddLayer: return "Add Layer";
    case CommandNewFootage: return "Import Footage";
    case CommandSetStreamValue: return "Set Value";
    case CommandSetTransferMode: return "Set Mode";
    case CommandSetLayerSwitch: return "Set Switch";
    case CommandRenameLayer: return "Rename Layer";
    case CommandNewFolder: return "New Folder";
    default: return "";
  }
}

}  // namespace

// A fault that the general host answers is returned before the record is even checked for null, so
// such a call never reaches Command.
int32_t Composer::DoCommand(int32_t command, void* record) {
  Host& host = Host::Get();
  int32_t fault = GeneralHost::Get().Enter("BEE_DoCommand", std::to_string(command));
  if (fault != 0) {
    // A failed footage command still consumes its spec.
    if (command == CommandNewFootage && record != nullptr) specs_.erase(static_cast<NewFootageCommand*>(record)->spec);
    return fault;
  }
  if (record == nullptr) {
    host.Misuse("BEE_DoCommand " + std::to_string(command) + " without a record");
    return kEngineBadParameter;
  }
  // The snapshot is taken before the change so that undoing restores the earlier state; inside a
  // group none is taken. When the command fails, the snapshot is dropped and no step is added.
  std::unique_ptr<Snapshot> before = groupDepth_ == 0 ? TakeSnapshot() : nullptr;
  int32_t error = Command(command, record);
  if (error == 0) {
    if (before) {
      undo_.emplace_back(CommandName(command), std::move(before));
    } else {
      groupEdited_ = true;
    }
  }
  return error;
}

int32_t Composer::Command(int32_t command, void* record) {
  Host& host = Host::Get();
  // Logs the misuse with the command number and answers kEngineBadParameter, so each refusal below
  // is a single return.
  auto bad = [&host, command](const std::string& what) {
    host.Misuse("BEE_DoCommand " + std::to_string(command) + ": " + what);
    return kEngineBadParameter;
  };
  // A null folder passes; any other handle must name a known folder item.
  auto isFolderOrNone = [this](ItemHandle folder) {
    return folder == nullptr || (FindItem(folder) != nullptr && FindItem(folder)->type == kItemFolder);
  };
  switch (command) {
    case CommandNewComp: {
      auto* args = static_cast<NewCompCommand*>(record);
      const CompSettings* settings = args->settings;
      if (settings == nullptr || !isFolderOrNone(args->folder)) return bad("no settings or an unknown folder");
      if (settings->width < 1 || settings->height < 1 || settings->aspectNumerator < 1 ||
          settings->aspectDenominator < 1) {
        return bad("a size or pixel aspect no composition has");
      }
      // Larger than the engine makes: an answer, as a host out of memory gives it.
      if (settings->width > kMaxCompSide || settings->height > kMaxCompSide) return kEngineNoMemory;
      // The name is read only within the settings' fixed name field.
      ItemHandle comp = NewComposition(BoundedText(settings->name, sizeof settings->name), settings->width,
                                       settings->height, args->folder);
      FindItem(comp)->aspectNumerator = settings->aspectNumerator;
      FindItem(comp)->aspectDenominator = settings->aspectDenominator;
      args->composition = comp;
      return 0;
    }
    case CommandAddLayer: {
      auto* args = static_cast<AddLayerCommand*>(record);
      const AddLayerData* data = args->data;
      if (data == nullptr) return bad("no data");
      ItemData* comp = FindItem(data->composition);
      ItemData* item = FindItem(data->item);
      if (comp == nullptr || comp->type != kItemComposition || item == nullptr || item->type == kItemFolder) {
        return bad("an unknown composition or an item that cannot be a layer");
      }
      if (Contains(data->item, data->composition, 0)) return bad("a composition cannot show itself");
      args->layer = MakeLayer(data->composition, data->item, data->x, data->y);
      return 0;
    }
    case CommandNewFootage: {
      auto* args = static_cast<NewFootageCommand*>(record);
      // The spec is erased as soon as it is found, before any later check can fail, so each spec
      // serves one command whether or not that command succeeds.
      auto spec = specs_.find(args->spec);
      if (spec == specs_.end()) return bad("an unknown sequence spec");
      std::string path = spec->second.first;
      int32_t index = spec->second.second;
      specs_.erase(spec);
      if (!isFolderOrNone(args->folder)) return bad("an unknown folder");
      std::ifstream in(path, std::ios::binary);
      // A missing or unreadable file is an answer to the caller, not a misuse.
      if (!in) return kEngineFileNotFound;
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      layerfile::ParsedFile file;
      int32_t error = layerfile::ReadLayeredFile(bytes.data(), bytes.size(), &file);
      if (error != 0) return error;
      std::vector<uint8_t> argb;
      int32_t width = file.info.width;
      int32_t height = file.info.height;
      std::string name = FileName(path);
      // Index -1 takes the merged image at the file's own size and name. A layer index takes that
      // layer's bounds and names the item "layer/file"; a layer with left 10 and right 50 gives
      // width 40.
      if (index == -1) {
        error = layerfile::ReadMergedPixels(bytes.data(), bytes.size(), file, &argb);
      } else if (index >= 0 && index < static_cast<int32_t>(file.layers.size())) {
        const layerfile::LayerEntry& layer = file.layers[index];
        width = layer.right - layer.left;
        height = layer.bottom - layer.top;
        name = std::string(layer.name) + "/" + name;
        error = layerfile::ReadLayerPixels(bytes.data(), bytes.size(), layer, &argb);
      } else {
        return bad("a layer the file does not have");
      }
      if (error != 0) return error;
      // Footage larger than a composition the engine makes is refused the same way.
      if (width > kMaxCompSide || height > kMaxCompSide) return kEngineNoMemory;
      // A layer without pixels still makes an item, without video.
      args->item = width > 0 && height > 0 ? NewFootage(name, width, height, std::move(argb), args->folder)
                                           : NewSoundFootage(name, args->folder);
      return 0;
    }
    case CommandSetStreamValue: {
      auto* args = static_cast<SetStreamValueCommand*>(record);
      const StreamValueData* data = args->data;
      if (data == nullptr || args->size != kStreamValueDataSize) return bad("no data or a wrong size");
      LayerData* layer = FindLayer(data->layer);
      if (layer == nullptr || data->stream != kStreamOpacity) return bad("an unknown layer or stream");
      // The value is a fraction of 65536 turned into percent: 32768 gives 50.0.
      layer->state.opacity = data->value * 100.0 / 65536.0;
      return 0;
    }
    case CommandSetTransferMode: {
      auto* args = static_cast<SetTransferModeCommand*>(record);
      const TransferModeData* data = args->data;
      if (data == nullptr || args->size != kTransferModeDataSize) return bad("no data or a wrong size");
      if (FindLayer(data->layer) == nullptr) return bad("an unknown layer");
      // The layer is only looked up to refuse unknown handles; the mode is written into its
      // record.
      LayerRecordOf(data->layer)->transfer = data->transfer;
      return 0;
    }
    case CommandSetLayerSwitch: {
      auto* args = static_cast<LayerSwitchCommand*>(record);
      if (FindLayer(args->layer) == nullptr || args->which != kLayerSwitchVideo) return bad("an unknown layer or switch");
      CompLayerRecord* layer = LayerRecordOf(args->layer);
      // Only the video bit changes; every other switch bit is kept as it was.
      layer->switches = args->value != 0 ? layer->switches | kSwitchVideo : layer->switches & ~kSwitchVideo;
      return 0;
    }
    case CommandRenameLayer: {
      auto* args = static_cast<RenameLayerCommand*>(record);
      const RenameLayerData* data = args->data;
      if (data == nullptr || args->size != kRenameLayerDataSize) return bad("no data or a wrong size");
      LayerData* layer = FindLayer(data->layer);
      if (layer == nullptr) return bad("an unknown layer");
      // Reads at most one byte less than the name field holds, so the last byte of the field is
      // never taken as text.
      layer->state.name = BoundedText(data->name, sizeof data->name - 1);
      return 0;
    }
    case CommandNewFolder: {
      auto* args = static_cast<NewFolderCommand*>(record);
      if (args->name == nullptr) return bad("no name");
      // The caller's name is read up to 255 bytes or its first NUL.
      args->folder = NewFolder(BoundedText(args->name, 255));
      return 0;
    }
    default:
      // Unknown command numbers are logged as misuse and change nothing.
      return bad("an unknown command");
  }
}

}  // namespace standin
