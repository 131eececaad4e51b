# Writes the page templates into one C++ source as raw string literals, so the server
# needs no files next to it at run time. Called with -DOUTPUT=... -DINPUTS=a;b;c.
set(entries "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name ${input} NAME)
  file(READ ${input} text)
  string(FIND "${text}" ")page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} holds the raw string delimiter )page\"")
  endif()
  string(APPEND entries "    {\"${name}\", R\"page(${text})page\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from server/soap/pages by EmbedPages.cmake; edit the templates, not this file.
#include \"server/soap/PageTemplates.h\"

#include <array>

namespace gemvalo::server {
namespace {

struct Entry {
    std::string_view name;
    std::string_view text;
};

constexpr Entry kTemplates[] = {
${entries}};

}  // namespace

std::string_view pageTemplate(std::string_view name)
{
    for (const Entry& entry : kTemplates)
        if (entry.name == name)
            return entry.text;
    return {};
}

}  // namespace gemvalo::server
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
