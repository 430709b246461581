# Puts the back-office edition's name LINK beside the program PROGRAM: a
# hard link to the same file, or a copy where the file system has no hard
# links. Whatever stood at LINK before (an older build's marker file) goes.
file(REMOVE "${LINK}")
file(CREATE_LINK "${PROGRAM}" "${LINK}" RESULT failed COPY_ON_ERROR)
if(failed)
  message(FATAL_ERROR "Cannot make ${LINK} beside ${PROGRAM}: ${failed}")
endif()
