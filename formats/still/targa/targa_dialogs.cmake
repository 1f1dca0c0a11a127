# The Targa about box: an off-screen OK button, an enabled user item over the whole
# box (a click anywhere ends it) and four texts.
kmx_dlog(16000 BOUNDS 20 0 160 260 KIND 1 ITEMS 16000)
kmx_ditl(16000
  ITEM button -8192 -8191 -8192 -8191 ""
  ITEM user-enabled 0 0 140 260 ""
  ITEM static 10 10 26 250 "Targa File Format"
  ITEM static 28 10 60 250 "Kinemix plug-in modules\rStill-image formats"
  ITEM static 62 10 78 250 "version 3.1 (KM)"
  ITEM static 82 10 136 250 "A plug-in image format module that reads and writes TGA, VDA, ICB and VST formats.")

# The Targa options dialog: 16, 24 or 32 bits per pixel in a group box, and run-length
# encoding.
kmx_dlog(16001 BOUNDS 0 0 112 244 KIND 5 ITEMS 16001 TITLE "Targa Options")
kmx_ditl(16001
  ITEM button 15 170 35 230 "OK"
  ITEM button 45 170 65 230 "Cancel"
  ITEM user 11 166 39 234 ""
  ITEM radio 20 20 36 145 "16 bits/pixel"
  ITEM radio 38 20 54 145 "24 bits/pixel"
  ITEM radio 56 20 72 145 "32 bits/pixel"
  ITEM user 10 10 77 155 ""
  ITEM static 3 26 19 98 "Resolution"
  ITEM checkbox 88 12 104 172 "RLE Compression")
