# The TIFF options dialog: 24 or 32 bits per pixel in a group box, LZW compression and
# the little-endian byte order.
kmx_dlog(16001 BOUNDS 0 0 112 244 KIND 5 ITEMS 16001 TITLE "TIFF Options")
kmx_ditl(16001
  ITEM button 15 170 35 230 "OK"
  ITEM button 45 170 65 230 "Cancel"
  ITEM user 11 166 39 234 ""
  ITEM radio 20 20 36 145 "24 bits/pixel"
  ITEM radio 38 20 54 145 "32 bits/pixel"
  ITEM user 10 10 60 156 ""
  ITEM static 3 26 19 98 "Resolution"
  ITEM checkbox 68 12 84 172 "LZW Compression"
  ITEM checkbox 84 12 100 172 "IBM PC Byte Order")
