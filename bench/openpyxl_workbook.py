"""The openpyxl side of the workbook-reader benchmark.

    openpyxl_workbook.py write PATH          writes the 10,000-item catalogue with openpyxl
    openpyxl_workbook.py read PATH TIMES     reads it in read-only mode TIMES times, every value
                                             touched, and prints the seconds of the fastest read
"""
import sys
import time

import openpyxl

NAMES = ["Монтаж розеток", "Кабель ВВГнг 3×2,5", "Штукатурка стен по маякам",
         "Аренда экскаватора", "Плитка керамическая напольная"]
UNITS = ["шт", "м", "м²", "смена", "м²"]
ROWS = 10_000


def write(path):
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet.append(["Артикул", "Наименование", "Ед", "Цена", "Себестоимость"])
    for i in range(ROWS):
        sheet.append([f"A-{i:05}", f"{NAMES[i % 5]} №{i}", UNITS[i % 5], 100.0 + i * 0.5, 80.0 + i * 0.25])
    workbook.save(path)


def read_once(path):
    workbook = openpyxl.load_workbook(path, read_only=True)
    sheet = workbook.worksheets[0]
    count = 0
    for row in sheet.iter_rows(values_only=True):
        for value in row:
            if value is not None:
                count += 1
    workbook.close()
    return count


def main():
    if sys.argv[1] == "write":
        write(sys.argv[2])
        return
    best = None
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter()
        cells = read_once(sys.argv[2])
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    assert cells == (ROWS + 1) * 5, cells
    print(best)


main()
