# Fails unless the Markdown file DOC holds the file SOURCE, whole, as one
# fenced code block.
file(READ ${DOC} doc)
file(READ ${SOURCE} source)
string(FIND "${doc}" "```c\n${source}```" at)
if(at LESS 0)
  message(FATAL_ERROR "${DOC} does not show ${SOURCE} as it is: copy the file into its ```c block")
endif()
