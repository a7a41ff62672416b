import datetime
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
def fmt(d):
    return "%d-%s-%d" % (d.day, MONTHS[d.month - 1], d.year)
last_found = None
def friday_13s(frm, to):
    global last_found
    n = 0
    wsum = 0
    year = frm
    while year <= to:
        for m in range(1, 13):
            d = datetime.date(year, m, 13)
            wsum += d.isoweekday()
            if d.isoweekday() == 5:
                n += 1
                last_found = d
        year += 1
    return [n, wsum]
def span(a, b):
    return (datetime.date(b, 1, 1) - datetime.date(a, 1, 1)).days
check = 0
for _ in range(@N@):
    r = friday_13s(2016, 2025)
    check += r[0] + r[1] + span(2016, 2025) + (last_found + datetime.timedelta(days=100)).timetuple().tm_yday
print(check, r[0], fmt(last_found), fmt(last_found + datetime.timedelta(days=100)))
