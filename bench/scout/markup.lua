local doc = [[# Release notes
Version *two* brings a new parser and a faster **store**.

## Fixes
- the *login* page no longer hangs
- exports keep their **column order**
- dates before 1970 print again

## Thanks
Thanks to *everyone* who sent reports, and to the **test team** for the long nights.
]]
local function inline(text)
  local out = ""
  local bold, em = false, false
  local i = 1
  while i <= #text do
    local c = string.sub(text, i, i)
    if c == "*" then
      if string.sub(text, i + 1, i + 1) == "*" then
        out = out .. (bold and "</b>" or "<b>")
        bold = not bold
        i = i + 2
      else
        out = out .. (em and "</em>" or "<em>")
        em = not em
        i = i + 1
      end
    else
      out = out .. c
      i = i + 1
    end
  end
  return out
end
local function split(s, sep)
  local out = {}
  local start = 1
  while true do
    local i = string.find(s, sep, start, true)
    if not i then out[#out + 1] = string.sub(s, start) return out end
    out[#out + 1] = string.sub(s, start, i - 1)
    start = i + #sep
  end
end
local function trim(s) return (string.gsub(s, "^%s*(.-)%s*$", "%1")) end
local function starts(s, p) return string.sub(s, 1, #p) == p end
local function to_html(src)
  local html = {}
  local in_list = false
  for _, line in ipairs(split(src, "\n")) do
    if in_list and not starts(line, "- ") then
      html[#html + 1] = "</ul>"
      in_list = false
    end
    if line == "" then
    elseif string.sub(line, 1, 1) == "#" then
      local level = 0
      while string.sub(line, 1, 1) == "#" do
        level = level + 1
        line = string.sub(line, 2)
      end
      html[#html + 1] = "<h" .. level .. ">" .. inline(trim(line)) .. "</h" .. level .. ">"
    elseif starts(line, "- ") then
      if not in_list then
        html[#html + 1] = "<ul>"
        in_list = true
      end
      html[#html + 1] = "<li>" .. inline(string.sub(line, 3)) .. "</li>"
    else
      html[#html + 1] = "<p>" .. inline(line) .. "</p>"
    end
  end
  if in_list then html[#html + 1] = "</ul>" end
  return html
end
local total = 0
local html
for _ = 1, @N@ do
  html = to_html(doc)
  for _, line in ipairs(html) do total = total + #line end
  total = total + #html
end
print(total .. " " .. html[2] .. " " .. html[6])
