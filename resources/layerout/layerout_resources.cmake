# The resources of the layered export besides its property list: the notice picture of
# the files' merged image (made by make_notice.py).
kmx_resource_bytes(PICT 1002 "${CMAKE_CURRENT_LIST_DIR}/notice_pict.bin")
