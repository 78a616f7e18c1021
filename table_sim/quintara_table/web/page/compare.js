// The "Compare plans" panel: every plan the server compares, with the values typed, at
// the table served, in a table of figures and a chart of the final balance's cumulative
// distribution per plan. It asks again as the fields change, a moment after the last
// keystroke, and shows only the answer to its newest question.
'use strict';

(function () {
    const token = new URLSearchParams(window.location.search).get('token') || '';
    const form = document.getElementById('settings');
    const panelState = document.getElementById('compare_state');
    const figures = document.getElementById('compare_table');
    const notes = document.getElementById('compare_notes');
    const DELAY_MS = 200;
    const END_REASONS = ['goal', 'loss_limit', 'table_max', 'plan_end'];
    const COLOURS = ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728', '#9467bd', '#8c564b',
                     '#e377c2', '#7f7f7f', '#bcbd22', '#17becf'];

    // What the browser test reads back: how many answers were shown, and the newest.
    const state = {shown: 0, answer: null};
    window.quintaraCompare = state;

    let timer = null;
    let asked = 0;
    let started = false;
    // The newest answer whose chart waits for the chart library, which the page loads
    // once it is usable.
    let waiting = null;

    // Exact probabilities with four decimals, as everywhere on the page; shares counted
    // among simulated runs with two.
    function percent(p, counted) {
        return (100 * p).toFixed(counted ? 2 : 4) + ' %';
    }

    function money(value) {
        return Number(value).toFixed(2);
    }

    function query() {
        const values = new URLSearchParams();
        values.set('base_unit', document.getElementById('option_menu_base_unit').value);
        ['balance', 'goal', 'max_loss'].forEach(function (id) {
            values.set(id, document.getElementById(id).value);
        });
        return values.toString();
    }

    function schedule() {
        if (!started) {
            return;
        }
        clearTimeout(timer);
        timer = setTimeout(ask, DELAY_MS);
    }

    function refuse(text) {
        panelState.textContent = text;
        panelState.dataset.state = 'refused';
        figures.hidden = true;
        notes.textContent = '';
        waiting = null;
        if (window.Plotly) {
            Plotly.purge('compare_chart');
        }
    }

    function ask() {
        const mine = ++asked;
        panelState.dataset.state = 'asking';
        fetch('/api/compare?' + query(), {headers: {'X-Quintara-Token': token}})
            .then(function (response) {
                return response.json().then(function (body) {
                    return {ok: response.ok, body: body};
                });
            })
            .then(function (answer) {
                if (mine !== asked) {
                    return;
                }
                if (!answer.ok) {
                    refuse('No comparison: ' + answer.body.error);
                    return;
                }
                show(answer.body);
            }, function () {
                if (mine === asked) {
                    refuse('No comparison: the server did not answer.');
                }
            });
    }

    function cell(row, text, value) {
        const element = row.insertCell();
        element.textContent = text;
        if (value !== undefined) {
            element.dataset.value = value === null ? '' : String(value);
        }
        return element;
    }

    function show(body) {
        const table = body.table;
        panelState.textContent = 'Base unit ' + body.parameters.base_unit + ', goal line ' +
            money(body.goal_line) + ', loss floor ' + money(body.loss_floor) +
            (table.table_max === null ? ', no maximum stake' :
                ', maximum stake ' + money(table.table_max)) +
            (table.la_partage ? ', La Partage' : '') + '. Every plan loses ' +
            (table.la_partage ? '1/74' : '1/37') + ' of what it stakes; ' +
            (body.best_plan === null ? 'no plan reaches the goal.' :
                'the best for the goal is marked.');
        panelState.dataset.state = 'shown';
        const rows = figures.querySelector('tbody');
        rows.textContent = '';
        notes.textContent = '';
        body.plans.forEach(function (plan) {
            const row = rows.insertRow();
            row.dataset.plan = plan.plan;
            row.dataset.source = plan.source;
            if (plan.best) {
                row.classList.add('best');
                row.dataset.best = '1';
            }
            const name = cell(row, plan.title + (plan.best ? ' (best for the goal)' : ''));
            name.style.textAlign = 'left';
            if (plan.source === 'none') {
                cell(row, 'no figures', null);
                return;
            }
            const estimated = plan.source === 'estimated';
            cell(row, percent(plan.success_probability, estimated) + (estimated ? ' ~' : ''),
                 plan.success_probability).classList.add('probability');
            cell(row, (plan.expected_result > 0 ? '+' : '') + money(plan.expected_result),
                 plan.expected_result);
            cell(row, money(plan.expected_staked), plan.expected_staked);
            cell(row, plan.expected_spins.toFixed(1), plan.expected_spins);
            END_REASONS.forEach(function (reason) {
                cell(row, percent(plan.end_reasons[reason], estimated), plan.end_reasons[reason]);
            });
            if (estimated) {
                const note = document.createElement('li');
                note.textContent = '~ ' + plan.title + ': more than ' + body.max_exact_states +
                    ' states, beyond what is solved in about a second; estimated from ' +
                    plan.runs + ' simulated runs, 95% interval ' +
                    percent(plan.interval_95[0], true) + ' to ' + percent(plan.interval_95[1], true) + '.';
                notes.appendChild(note);
            }
        });
        figures.hidden = false;
        draw(body);
        state.shown += 1;
        state.answer = body;
    }

    function draw(body) {
        if (!window.Plotly) {
            waiting = body;
            return;
        }
        const traces = [];
        let left = body.loss_floor;
        let right = body.goal_line;
        body.plans.forEach(function (plan) {
            if (plan.distribution.length) {
                left = Math.min(left, plan.distribution[0].balance);
                right = Math.max(right, plan.distribution[plan.distribution.length - 1].balance);
            }
        });
        body.plans.forEach(function (plan, index) {
            if (!plan.distribution.length) {
                return;
            }
            const xs = [left];
            const ys = [0];
            let total = 0;
            plan.distribution.forEach(function (final) {
                total += final.probability;
                xs.push(final.balance);
                ys.push(100 * Math.min(total, 1));
            });
            xs.push(right);
            ys.push(ys[ys.length - 1]);
            traces.push({
                type: 'scatter',
                mode: 'lines',
                line: {shape: 'hv', color: COLOURS[index % COLOURS.length],
                       width: plan.plan === 'quintara' ? 3.5 : 1.8,
                       dash: plan.source === 'estimated' ? 'dash' : 'solid'},
                name: plan.title + ' ' + percent(plan.success_probability, plan.source === 'estimated') +
                    (plan.source === 'estimated' ? ' (estimated)' : '') +
                    (plan.best ? ', best' : ''),
                x: xs,
                y: ys,
                hovertemplate: plan.title + ': %{y:.2f} % end at or below %{x:.2f}<extra></extra>',
            });
        });
        function level(x, colour, text) {
            return {type: 'line', x0: x, x1: x, y0: 0, y1: 100, yref: 'y',
                    line: {color: colour, width: 2, dash: 'dot'}, name: text};
        }
        Plotly.react('compare_chart', traces, {
            margin: {l: 50, r: 8, t: 40, b: 40},
            xaxis: {title: {text: 'final balance'}},
            yaxis: {title: {text: 'runs ending at or below (%)'}, range: [0, 101]},
            shapes: [level(body.loss_floor, '#c62828', 'loss floor'),
                     level(body.goal_line, '#000000', 'goal line')],
            annotations: [
                {x: body.loss_floor, y: 100, yref: 'y', text: 'loss floor ' + money(body.loss_floor),
                 showarrow: false, xanchor: 'left', yanchor: 'bottom', font: {color: '#c62828'}},
                // A row above the floor's label, so that the two stay apart where the lines
                // stand close.
                {x: body.goal_line, y: 100, yref: 'y', text: 'goal line ' + money(body.goal_line),
                 showarrow: false, xanchor: 'right', yanchor: 'bottom', yshift: 16},
            ],
            // Below the plot, so that a phone's width is left to the lines.
            legend: {title: {text: 'plan: chance of reaching the goal', side: 'top'}, orientation: 'h',
                     x: 0, y: -0.2, yanchor: 'top'},
        }, {displayModeBar: false, responsive: true});
    }

    form.addEventListener('input', schedule);
    form.addEventListener('change', schedule);
    document.addEventListener('quintara-table', function () {
        started = true;
        ask();
    });
    document.addEventListener('chartsready', function () {
        if (waiting) {
            const body = waiting;
            waiting = null;
            draw(body);
        }
    });
}());
