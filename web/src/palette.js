// The Okabe-Ito colours, which viewers with any common colour-vision
// deficiency tell apart, and the dashes and markers that set lines and
// classes apart without colour at all.
export const palette = Object.freeze({
  orange: '#E69F00', sky: '#56B4E9', green: '#009E73', yellow: '#F0E442',
  blue: '#0072B2', vermillion: '#D55E00', purple: '#CC79A7', black: '#000000',
  // Series and classes, in the order they are handed out.
  series: Object.freeze(['#0072B2', '#D55E00', '#009E73', '#CC79A7', '#E69F00', '#56B4E9', '#000000']),
  dashes: Object.freeze([[], [8, 4], [2, 3], [10, 3, 2, 3], [4, 4], [1, 2], [12, 6]]),
  markers: Object.freeze(['circle', 'cross', 'square', 'triangle', 'diamond', 'plus', 'star']),
  // The two ends of the diverging scale (value 0 / negative, value 1 / positive).
  low: Object.freeze([213, 94, 0]), high: Object.freeze([0, 114, 178]),
});
