# The probe format's dialogs: an about box closed by a click anywhere, and an options
# dialog with the layout of the still formats' options dialogs.
kmx_dlog(16000 BOUNDS 20 0 160 260 KIND 1 ITEMS 16000)
kmx_ditl(16000
  ITEM button -8192 -8191 -8192 -8191 ""
  ITEM user-enabled 0 0 140 260 ""
  ITEM static 10 10 26 250 "Probe File Format")

kmx_dlog(16001 BOUNDS 0 0 112 244 KIND 5 ITEMS 16001 TITLE "Probe Options")
kmx_ditl(16001
  ITEM button 15 170 35 230 "OK"
  ITEM button 45 170 65 230 "Cancel"
  ITEM user 11 166 39 234 ""
  ITEM radio 20 20 36 145 "24 bits/pixel"
  ITEM radio 38 20 54 145 "32 bits/pixel"
  ITEM user 10 10 60 156 ""
  ITEM static 3 26 19 98 "Pixels"
  ITEM checkbox 68 12 84 172 "Deliver In One Step")
