# Installs a top-level extension module's stub twice: beside the module, where editors
# and a host that copies the two files into its own folder find it, and as the module's
# stub-only package `<module>-stubs`, the only form in which mypy reads the stub of an
# installed top-level module.
function(quintara_install_stub module stub)
  install(FILES "${stub}" DESTINATION .)
  install(FILES "${stub}" DESTINATION "${module}-stubs" RENAME __init__.pyi)
endfunction()
