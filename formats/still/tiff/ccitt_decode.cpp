// Modified Huffman run lengths (ITU-T T.4 one-dimensional coding, TIFF compression 2):
// rows of alternating white and black runs, starting white, each row starting on a
// byte boundary. The code tables are held as one binary tree per colour, built at
// compile time from the tables below.
#include <cstring>

#include "tiff_codecs.h"

namespace {

// A run length paired with its code, given as a string of '0' and '1' characters in the order the
// bits arrive in the stream.
struct RunCode {
  int16_t run;
  const char* bits;
};

// Terminating codes 0 to 63 and make-up codes 64 to 1728.
constexpr RunCode kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},
    {4, "1011"},         {5, "1100"},         {6, "1110"},         {7, "1111"},
    {8, "10011"},        {9, "10100"},        {10, "00111"},       {11, "01000"},
    {12, "001000"},      {13, "000011"},      {14, "110100"},      {15, "110101"},
    {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},
    {24, "0101000"},     {25, "0101011"},     {26, "0010011"},     {27, "0100100"},
    {28, "0011000"},     {29, "00000010"},    {30, "00000011"},    {31, "00011010"},
    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},    {35, "00010100"},
    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},
    {44, "00101101"},    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},
    {48, "00001011"},    {49, "01010010"},    {50, "01010011"},    {51, "01010100"},
    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},    {55, "01011000"},
    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

// The black runs use the same layout as the white ones. Each colour's table and the shared make-up
// codes go into a separate tree, so the same bit pattern can mean different runs for the two
// colours.
constexpr RunCode kBlackCodes[] = {
    {0, "0000110111"},     {1, "010"},            {2, "11"},             {3, "10"},
    {4, "011"},            {5, "0011"},           {6, "0010"},           {7, "00011"},
    {8, "000101"},         {9, "000100"},         {10, "0000100"},       {11, "0000101"},
    {12, "0000111"},       {13, "00000100"},      {14, "00000111"},      {15, "000011000"},
    {16, "0000010111"},    {17, "0000011000"},    {18, "0000001000"},    {19, "00001100111"},
    {20, "00001101000"},   {21, "00001101100"},   {22, "00000110111"},   {23, "00000101000"},
    {24, "00000010111"},   {25, "00000011000"},   {26, "000011001010"},  {27, "000011001011"},
    {28, "000011001100"},  {29, "000011001101"},  {30, "000001101000"},  {31, "000001101001"},
    {32, "000001101010"},  {33, "000001101011"},  {34, "000011010010"},  {35, "000011010011"},
    {36, "000011010100"},  {37, "000011010101"},  {38, "000011010110"},  {39, "000011010111"},
    {40, "000001101100"},  {41, "000001101101"},  {42, "000011011010"},  {43, "000011011011"},
    {44, "000001010100"},  {45, "000001010101"},  {46, "000001010110"},  {47, "000001010111"},
    {48, "000001100100"},  {49, "000001100101"},  {50, "000001010010"},  {51, "000001010011"},
    {52, "000000100100"},  {53, "000000110111"},  {54, "000000111000"},  {55, "000000100111"},
    {56, "000000101000"},  {57, "000001011000"},  {58, "000001011001"},  {59, "000000101011"},
    {60, "000000101100"},  {61, "000001011010"},  {62, "000001100110"},  {63, "000001100111"},
    {64, "0000001111"},    {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"}, {512, "0000001101100"},
    {576, "0000001101101"},  {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},  {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended make-up codes 1792 to 2560, the same for both colours.
constexpr RunCode kSharedMakeUpCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Both markers are -1 but sit in different columns: column 0 holds a run length or kInnerNode, and
// columns 1 and 2 hold a child index or kNoChild.
constexpr int16_t kInnerNode = -1;
constexpr int16_t kNoChild = -1;
// The node budget per tree. Running out of nodes clears `valid`, and the static_assert below then
// stops the build.
constexpr int32_t kMaxTreeNodes = 256;
// Codes for runs 0 to 63 end a run. A decoded part of 64 or more is a make-up code, so another
// code of the same colour must follow it.
constexpr int32_t kShortestMakeUp = 64;

// Node: run length (kInnerNode inside the tree), child for bit 0, child for bit 1.
struct RunTree {
  // Node 0 is the root. Only nodes below `count` are ever linked.
  int16_t nodes[kMaxTreeNodes][3];
  // The number of nodes in use, which is also the index the next new node takes.
  int32_t count;
  bool valid;  // every code fitted and no code is a prefix of another
};

// Walks each code's bits from the root, creating missing children on the way, and stores the run
// at the node where the bits end. For example, white run 2 ("0111") goes root, child 1, then child
// 2 three times, and its run is stored at that last node.
constexpr void AddCodes(RunTree& tree, const RunCode* codes, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t node = 0;
    for (const char* bit = codes[i].bits; *bit != '\0'; ++bit) {
      // A node on this code's path already holds a run, so an earlier code is a prefix of this
      // one.
      if (tree.nodes[node][0] != kInnerNode) tree.valid = false;
      // Bit 0 uses column 1 and bit 1 uses column 2, which matches the `1 + value` lookup in
      // ReadRunCode.
      const int32_t side = *bit == '1' ? 2 : 1;
      if (tree.nodes[node][side] == kNoChild) {
        // The tree is full. It is left partly built, and the static_assert rejects it.
        if (tree.count == kMaxTreeNodes) {
          tree.valid = false;
          return;
        }
        tree.nodes[tree.count][0] = kInnerNode;
        tree.nodes[tree.count][1] = kNoChild;
        tree.nodes[tree.count][2] = kNoChild;
        tree.nodes[node][side] = int16_t(tree.count++);
      }
      node = tree.nodes[node][side];
    }
    // The end node must be a fresh, childless inner node. Otherwise this code duplicates an
    // earlier code or is a prefix of one.
    if (tree.nodes[node][0] != kInnerNode || tree.nodes[node][1] != kNoChild || tree.nodes[node][2] != kNoChild) {
      tree.valid = false;
    }
    tree.nodes[node][0] = codes[i].run;
  }
}

// Taking the array by reference lets N be the table's own length. Because the function is
// constexpr, each tree is built during compilation.
template <int32_t N>
constexpr RunTree BuildRunTree(const RunCode (&codes)[N]) {
  // Value-initialised, so unused nodes are zero. They are never reached, because no link points
  // past `count`.
  RunTree tree{};
  tree.nodes[0][0] = kInnerNode;
  tree.nodes[0][1] = kNoChild;
  tree.nodes[0][2] = kNoChild;
  tree.count = 1;
  tree.valid = true;
  AddCodes(tree, codes, N);
  AddCodes(tree, kSharedMakeUpCodes, int32_t(sizeof(kSharedMakeUpCodes) / sizeof(kSharedMakeUpCodes[0])));
  return tree;
}

constexpr RunTree kWhiteTree = BuildRunTree(kWhiteCodes);
constexpr RunTree kBlackTree = BuildRunTree(kBlackCodes);
// Compilation fails if any code is a prefix of another or a tree needs more than 256 nodes.
static_assert(kWhiteTree.valid && kBlackTree.valid, "the code tables form prefix-free trees");

// Reads one code of the colour's tree; the input is checked before every bit.
bool ReadRunCode(const RunTree& tree, const uint8_t* input, int64_t* bit, int64_t bitLimit, int32_t* run) {
  // Starts at the root and follows one input bit per step until it reaches a node holding a run.
  // *bit keeps its advance even when the read fails.
  int32_t node = 0;
  while (tree.nodes[node][0] == kInnerNode) {
    if (*bit >= bitLimit) return false;
    // Bits are read most significant first. For example, stream bit 11 is byte 1 shifted right by
    // 7 - 3 = 4.
    const int32_t value = (input[*bit >> 3] >> (7 - (*bit & 7))) & 1;
    ++*bit;
    node = tree.nodes[node][1 + value];
    // No code starts with the bits read so far.
    if (node == kNoChild) return false;
  }
  *run = tree.nodes[node][0];
  return true;
}

// Sets bits first .. first + count - 1 of the row, most significant bit first.
void PaintBlack(uint8_t* row, int32_t first, int32_t count) {
  // Works in three phases: single bits up to a byte boundary, whole bytes, then the leading bits
  // of one last byte. Example: first 5, count 14 sets bits 5 to 7 one at a time, then byte 2 to
  // 0xFF, then ORs in 0xFF00 >> 3, which truncates to 0xE0 (the top three bits).
  while (count > 0 && (first & 7) != 0) {
    row[first >> 3] = uint8_t(row[first >> 3] | (0x80 >> (first & 7)));
    ++first;
    --count;
  }
  if (count >= 8) {
    memset(row + (first >> 3), 0xFF, size_t(count >> 3));
    first += count & ~7;
    count &= 7;
  }
  // `count` is 1 to 7 here. The byte is ORed rather than stored because the output was cleared
  // beforehand.
  if (count > 0) row[first >> 3] = uint8_t(row[first >> 3] | (0xFF00 >> count));
}

}  // namespace

bool DecodeBilevelRuns(const uint8_t* input, uint8_t* output, int32_t inputLength, int32_t rows, int32_t width) {
  // Zero rows or zero width succeed with nothing written. A negative value fails.
  if (rows <= 0 || width <= 0) return rows >= 0 && width >= 0;
  // Rows are rounded up to whole bytes. A width of 10 gives 2 bytes per row.
  const int64_t rowBytes = (int64_t(width) + 7) / 8;
  // Clearing first means white runs need no writes; only black runs are painted.
  memset(output, 0, size_t(rowBytes * rows));
  // A negative length counts as empty. The value is 64-bit so that multiplying by 8 cannot
  // overflow.
  const int64_t bitLimit = int64_t(inputLength > 0 ? inputLength : 0) * 8;
  int64_t bit = 0;
  for (int32_t row = 0; row < rows; ++row) {
    uint8_t* out = output + rowBytes * row;
    int32_t position = 0;
    // Every row starts white. A row that begins with black opens with a white run of 0.
    bool black = false;
    // The row ends only when the runs reach `width` exactly, because any run past it fails below.
    while (position < width) {
      const RunTree& tree = black ? kBlackTree : kWhiteTree;
      int32_t run = 0;
      int32_t part;
      // Sums a chain of make-up parts and the terminating part that closes it. For example, white
      // 1792 followed by 8 gives a run of 1800.
      do {  // make-up codes are followed by another code of the same colour
        if (!ReadRunCode(tree, input, &bit, bitLimit, &part)) return false;
        run += part;
        // Checked after every part, so `run` never exceeds `width` and cannot overflow.
        if (run > width - position) return false;
      } while (part >= kShortestMakeUp);
      if (black) PaintBlack(out, position, run);
      position += run;
      black = !black;
    }
    // Rounds up to the next byte. For example, bit 13 becomes 16, and the bits left in the row's
    // last byte are skipped.
    bit = (bit + 7) & ~int64_t(7);
  }
  return true;
}
