text = "The quick brown fox jumps over the lazy dog while the cat watches from the warm windowsill and the birds sing their morning songs in the old oak tree beside the quiet river that winds through the valley past the mill and the church and on toward the distant sea"
def wrap(s, width):
    lines = []
    line = ""
    for w in s.split(" "):
        if len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            if line == "":
                line += w
            else:
                line += " " + w
    lines.append(line)
    return lines
check = 0
for _ in range(@N@):
    for width in [20, 32, 45]:
        lines = wrap(text, width)
        check += len(lines)
        for l in lines:
            check += len(l)
print(check, lines[0])
