# Applies QUINTARA_SANITIZE to every target built after this file is included.
if(QUINTARA_SANITIZE)
  add_compile_options(-fsanitize=${QUINTARA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
  add_link_options(-fsanitize=${QUINTARA_SANITIZE})
endif()
