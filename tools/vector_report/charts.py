"""The charts: per program, every timed line in every configuration, as the
median with its 95% interval, on a log scale so that the optimised builds'
bars read as well as the debug ones."""
import subprocess

# One colour for each configuration of the ladder: gnuplot's own cycle has 8.
COLOURS = " ".join(["#9400d3", "#009e73", "#56b4e9", "#e69f00", "#f0e442", "#0072b2",
                    "#e51e10", "#404040", "#cc79a7", "#8b4513"])


def draw(lines, names, folder):
    """One PNG per program; returns their file names."""
    drawn = []
    for program in dict.fromkeys(line["program"] for line in lines):
        chart = folder / f"elapsed-{program}.png"
        data = folder / f"elapsed-{program}.dat"
        with open(data, "w") as out:
            for line in (line for line in lines if line["program"] == program):
                cells = []
                for name in names:
                    result = line["results"][name]
                    low, high = result["ci95"] or (result["median"], result["median"])
                    # A log axis has no 0: such a value is drawn at its floor.
                    cells += [max(value, 0.5) for value in (result["median"], low, high)]
                label = line["name"].replace('"', "'")
                out.write(f'"{label}" ' + " ".join(f"{cell:g}" for cell in cells) + "\n")
        titles = " ".join(names)
        script = f"""
set terminal pngcairo noenhanced size 1400,800 font ",10"
set output "{chart}"
set title "{program}: median elapsed time of each timed line, with its 95% interval"
set ylabel "ms (log scale)"
set logscale y
set style data histograms
set style histogram errorbars gap 2 lw 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set xtics rotate by 20 right nomirror
set grid ytics
set key outside right top
set bmargin 10
names = "{titles}"
colours = "{COLOURS}"
plot for [i=1:words(names)] "{data}" using 3*i-1:3*i:3*i+1:xtic(1) title word(names, i) \
    linecolor rgb word(colours, i)
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        drawn.append(chart.name)
    return drawn
