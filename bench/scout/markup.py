doc = """# Release notes
Version *two* brings a new parser and a faster **store**.

## Fixes
- the *login* page no longer hangs
- exports keep their **column order**
- dates before 1970 print again

## Thanks
Thanks to *everyone* who sent reports, and to the **test team** for the long nights.
"""
def inline(text):
    out = ""
    bold = False
    em = False
    i = 1
    while i <= len(text):
        c = text[i - 1]
        if c == "*":
            if text[i:i + 1] == "*":
                out += "</b>" if bold else "<b>"
                bold = not bold
                i += 2
            else:
                out += "</em>" if em else "<em>"
                em = not em
                i += 1
        else:
            out += c
            i += 1
    return out
def to_html(src):
    html = []
    in_list = False
    for line in src.split("\n"):
        if in_list and not line.startswith("- "):
            html.append("</ul>")
            in_list = False
        if line == "":
            pass
        elif line[0] == "#":
            level = 0
            while line[0] == "#":
                level += 1
                line = line[1:]
            html.append("<h" + str(level) + ">" + inline(line.strip()) + "</h" + str(level) + ">")
        elif line.startswith("- "):
            if not in_list:
                html.append("<ul>")
                in_list = True
            html.append("<li>" + inline(line[2:]) + "</li>")
        else:
            html.append("<p>" + inline(line) + "</p>")
    if in_list:
        html.append("</ul>")
    return html
total = 0
for _ in range(@N@):
    html = to_html(doc)
    for line in html:
        total += len(line)
    total += len(html)
print(total, html[1], html[5])
